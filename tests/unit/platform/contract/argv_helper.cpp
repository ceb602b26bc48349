// SPDX-License-Identifier: Apache-2.0
// Started by the process tests: argv[1] is a file to write, argv[2] the exit code to return.
// Writes its working directory, whether its standard streams lead nowhere, whether it is detached
// from any terminal or console of its starter, how many other files of its starter it holds, and
// then the remaining arguments, one per line.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

#if defined(_WIN32)
// No handle, the null device (a character device that is no console), or a console that has no
// window to show.
bool IsNullStream(DWORD which) {
    HANDLE h = GetStdHandle(which);
    if (h == nullptr || h == INVALID_HANDLE_VALUE)
        return true;
    DWORD mode = 0;
    if (GetConsoleMode(h, &mode))
        return GetConsoleWindow() == nullptr;
    return GetFileType(h) == FILE_TYPE_CHAR;
}
bool NullStream(int fd) {
    static const DWORD handles[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
    return IsNullStream(handles[fd]);
}
// Started hidden: no console window to show.
bool Detached() {
    return GetConsoleWindow() == nullptr;
}
// Handles are started with inheritance off, so none of the starter's can arrive.
int InheritedFiles() {
    return 0;
}
#else
bool NullStream(int fd) {
    struct stat st {};
    struct stat null {};
    return fstat(fd, &st) == 0 && stat("/dev/null", &null) == 0 && S_ISCHR(st.st_mode) &&
           st.st_rdev == null.st_rdev;
}
// The leader of a session of its own: no controlling terminal of its starter.
bool Detached() {
    return getsid(0) == getpid();
}
// Descriptors above the standard streams.
int InheritedFiles() {
    int inherited = 0;
    for (int fd = 3; fd < 256; ++fd) {
        inherited += fcntl(fd, F_GETFD) != -1 ? 1 : 0;
    }
    return inherited;
}
#endif

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        return 99;
    }
    const int inherited = InheritedFiles();
    std::string out = argv[1];
    std::string temporary = out + ".part";
    FILE* f = std::fopen(temporary.c_str(), "wb");  // "\n" alone on Windows too
    if (!f) {
        return 98;
    }
    std::error_code ec;
    const std::string cwd = std::filesystem::current_path(ec).string();
    std::fprintf(f, "cwd=%s\n", ec ? "?" : cwd.c_str());
    std::fprintf(f, "null=%d%d%d\n", NullStream(0), NullStream(1), NullStream(2));
    std::fprintf(f, "session=%d\n", Detached());
    std::fprintf(f, "inherited=%d\n", inherited);
    for (int i = 3; i < argc; ++i) {
        std::fprintf(f, "%s\n", argv[i]);
    }
    std::fclose(f);
    std::rename(temporary.c_str(), out.c_str());
    return std::atoi(argv[2]);
}
