// Extraction time and peak memory of our arj32 against Debian's arj, on the same archive: a
// package-like tree with a file of several megabytes, packed by arj with -m1 and a password as a
// real package is. Each extractor runs several times into a fresh directory; the report gives
// the median wall time, the median CPU time, the largest peak resident set, and ours / arj.
//
//   arj_bench --arj32 PATH [--arj PATH] [--megabytes N] [--runs N] [--method 0..4]
#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "arj/sample_data.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kPassword = "mixtures:59317460";

struct Sample {
    double wall = 0;  // seconds
    double cpu = 0;   // user + system seconds
    long max_rss_kb = 0;
    int status = 0;
};

Sample Run(const std::vector<std::string>& args, const fs::path& cwd) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(cwd.c_str()) != 0)
            _exit(126);
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        unsetenv("ARJ_SW");
        std::vector<std::string> copy = args;
        std::vector<char*> argv;
        for (auto& a : copy) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    struct rusage ru {};
    wait4(pid, &status, 0, &ru);
    Sample s;
    s.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    s.cpu = static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
            static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
    s.max_rss_kb = ru.ru_maxrss;
    s.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return s;
}

void WriteMixed(const fs::path& p, std::size_t size) {
    const std::vector<std::uint8_t> b = arj::MixedSampleData(size, 11);
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

template <typename T>
T Median(std::vector<T> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct Summary {
    double wall = 0;
    double cpu = 0;
    long rss = 0;
};

Summary Measure(const std::string& name, const std::vector<std::string>& command,
                const fs::path& work, int runs) {
    std::vector<double> wall;
    std::vector<double> cpu;
    long rss = 0;
    for (int i = 0; i < runs; ++i) {
        const fs::path out = work / ("out-" + name);
        fs::remove_all(out);
        fs::create_directories(out);
        const Sample s = Run(command, out);
        if (s.status != 0) {
            std::cerr << name << " failed with status " << s.status << "\n";
            std::exit(1);
        }
        wall.push_back(s.wall);
        cpu.push_back(s.cpu);
        rss = std::max(rss, s.max_rss_kb);
    }
    return {Median(wall), Median(cpu), rss};
}

}  // namespace

int main(int argc, char** argv) {
    std::string arj32;
    std::string arj = "/usr/bin/arj";
    std::size_t megabytes = 8;
    int runs = 5;
    int method = 1;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        const std::string v = argv[i + 1];
        if (a == "--arj32") {
            arj32 = v;
        } else if (a == "--arj") {
            arj = v;
        } else if (a == "--megabytes") {
            megabytes = std::stoul(v);
        } else if (a == "--runs") {
            runs = std::max(1, std::stoi(v));
        } else if (a == "--method") {
            method = std::stoi(v);
        } else {
            std::cerr << "unknown option " << a << "\n";
            return 2;
        }
    }
    if (arj32.empty() || !fs::exists(arj32) || !fs::exists(arj)) {
        std::cerr << "usage: arj_bench --arj32 PATH [--arj PATH] [--megabytes N] [--runs N] "
                     "[--method 0..4]\n";
        return 2;
    }
    arj32 = fs::absolute(arj32).string();

    std::string tmpl = (fs::temp_directory_path() / "arjbench-XXXXXX").string();
    if (!mkdtemp(tmpl.data()))
        return 1;
    const fs::path work = tmpl;
    WriteMixed(work / "src/Firmware/pkg/1/AnnexA/vxWorks.z", megabytes << 20);
    WriteMixed(work / "src/Firmware/BootCode/boot.bin", 200000);
    const fs::path archive = work / "files.arj";
    const Sample made = Run({arj, "a", "-r", "-m" + std::to_string(method),
                             std::string("-g") + kPassword, archive.string(), "Firmware"},
                            work / "src");
    if (made.status != 0) {
        std::cerr << "arj could not make the archive\n";
        return 1;
    }

    const std::vector<std::string> x_ours = {arj32, "x", "-y", std::string("-g") + kPassword,
                                             archive.string()};
    const std::vector<std::string> x_arj = {arj, "x", "-y", std::string("-g") + kPassword,
                                            archive.string()};
    Measure("warm-up", x_ours, work, 1);
    const Summary ours = Measure("arj32", x_ours, work, runs);
    const Summary theirs = Measure("arj", x_arj, work, runs);

    std::printf("archive: %zu MB file + 200 KB, method %d, garbled, %lld bytes, %d runs each\n",
                megabytes, method, static_cast<long long>(fs::file_size(archive)), runs);
    std::printf("%-8s %10s %10s %12s\n", "", "wall s", "cpu s", "peak RSS KB");
    std::printf("%-8s %10.3f %10.3f %12ld\n", "arj32", ours.wall, ours.cpu, ours.rss);
    std::printf("%-8s %10.3f %10.3f %12ld\n", "arj", theirs.wall, theirs.cpu, theirs.rss);
    std::printf("ratio arj32/arj: wall %.2f, cpu %.2f, peak RSS %.2f\n", ours.wall / theirs.wall,
                theirs.cpu > 0 ? ours.cpu / theirs.cpu : 0.0,
                static_cast<double>(ours.rss) / static_cast<double>(theirs.rss));
    fs::remove_all(work);
    return 0;
}
