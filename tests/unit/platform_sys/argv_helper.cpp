// Started by the process tests: argv[1] is a file to write, argv[2] the exit code to return.
// Writes its working directory, whether the standard streams are /dev/null, whether it leads a
// session of its own, how many other descriptors it was given, and then the remaining arguments,
// one per line.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

bool IsDevNull(int fd) {
    struct stat st {};
    struct stat null {};
    return fstat(fd, &st) == 0 && stat("/dev/null", &null) == 0 && S_ISCHR(st.st_mode) &&
           st.st_rdev == null.st_rdev;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        return 99;
    }
    int inherited = 0;
    for (int fd = 3; fd < 256; ++fd) {
        inherited += fcntl(fd, F_GETFD) != -1 ? 1 : 0;
    }
    std::string out = argv[1];
    std::string temporary = out + ".part";
    FILE* f = std::fopen(temporary.c_str(), "w");
    if (!f) {
        return 98;
    }
    char cwd[4096] = {};
    std::fprintf(f, "cwd=%s\n", getcwd(cwd, sizeof cwd) ? cwd : "?");
    std::fprintf(f, "null=%d%d%d\n", IsDevNull(0), IsDevNull(1), IsDevNull(2));
    std::fprintf(f, "session=%d\n", getsid(0) == getpid());
    std::fprintf(f, "inherited=%d\n", inherited);
    for (int i = 3; i < argc; ++i) {
        std::fprintf(f, "%s\n", argv[i]);
    }
    std::fclose(f);
    std::rename(temporary.c_str(), out.c_str());
    return std::atoi(argv[2]);
}
