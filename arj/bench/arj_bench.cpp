// SPDX-License-Identifier: Apache-2.0
// Extraction time and peak memory of our arj32 against Debian's arj, on the same archives: a
// package-like tree with a file of several megabytes, packed by arj with a password as a real
// package is, for each size and method asked for, and a tree of many small files. The two
// extractors run in turn several times, each time into a fresh directory, and the last tree of
// each is compared with what was packed, both ways (nothing missing, nothing extra, the same
// bytes). The report is a table with one row per archive: the median wall time, the median CPU
// time and the largest peak resident set of each, and ours / arj for each of the three.
//
//   arj_bench --arj32 PATH [--arj PATH] [--megabytes N[,N...]] [--method M[,M...]] [--runs N]
//             [--files N]
//
// Defaults: 1 and 16 MB, methods 0 to 4, 5 runs, and one archive of 1000 small files (--files 0
// leaves it out; it is packed with method 1).
//
// The peak resident set is the extractor's own: VmHWM of its address space, read from /proc when
// it is about to exit (the child is traced only to stop it there). rusage's ru_maxrss would not
// do: a child's maximum includes the address space it had between fork and exec, a copy of this
// program's, which is larger than arj32's whole run.
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "arj/sample_data.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kPassword = "mixtures:59317460";

struct Sample {
    double wall = 0;  // seconds
    double cpu = 0;   // user + system seconds
    long peak_kb = 0;
    int status = 0;
};

// VmHWM of a stopped process, in kB; 0 when it cannot be read.
long PeakOf(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    }
    return 0;
}

Sample Run(const std::vector<std::string>& args, const fs::path& cwd, bool measure) {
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
        // Traced, the child stops once after exec and once more as it exits.
        if (measure && ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0)
            _exit(125);
        execv(argv[0], argv.data());
        _exit(127);
    }
    Sample s;
    int status = 0;
    struct rusage ru {};
    bool started = false;
    for (;;) {
        if (wait4(pid, &status, 0, &ru) != pid) {
            std::perror("wait4");
            std::exit(1);
        }
        if (!WIFSTOPPED(status))
            break;
        int forward = 0;
        if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
            s.peak_kb = PeakOf(pid);
        } else if (WSTOPSIG(status) == SIGTRAP && !started) {
            // The stop after exec: from here on only the exit matters.
            started = true;
            ptrace(PTRACE_SETOPTIONS, pid, nullptr,
                   reinterpret_cast<void*>(PTRACE_O_TRACEEXIT | PTRACE_O_EXITKILL));
        } else {
            forward = WSTOPSIG(status);
        }
        ptrace(PTRACE_CONT, pid, nullptr, reinterpret_cast<void*>(static_cast<long>(forward)));
    }
    s.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    s.cpu = static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
            static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
    s.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return s;
}

void WriteFile(const fs::path& p, const std::vector<std::uint8_t>& b) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

std::string ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// What differs between the packed tree `src` and the extracted tree `out`, compared both ways:
// each entry (file or directory) of either that the other lacks or has as another kind, and each
// file whose bytes differ. Empty when the trees are the same.
std::vector<std::string> TreeDifferences(const fs::path& src, const fs::path& out) {
    auto entries = [](const fs::path& root) {
        std::map<std::string, bool> m;  // relative path -> is a regular file
        for (const auto& e : fs::recursive_directory_iterator(root))
            m[fs::relative(e.path(), root).generic_string()] = e.is_regular_file();
        return m;
    };
    const std::map<std::string, bool> packed = entries(src);
    const std::map<std::string, bool> extracted = entries(out);
    std::vector<std::string> differences;
    for (const auto& [name, file] : packed) {
        const auto twin = extracted.find(name);
        if (twin == extracted.end()) {
            differences.push_back("missing: " + name);
        } else if (twin->second != file) {
            differences.push_back("another kind: " + name);
        } else if (file && ReadFile(src / name) != ReadFile(out / name)) {
            differences.push_back("other bytes: " + name);
        }
    }
    for (const auto& entry : extracted) {
        if (packed.count(entry.first) == 0)
            differences.push_back("extra: " + entry.first);
    }
    return differences;
}

template <typename T>
T Median(std::vector<T> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct Summary {
    double wall = 0;
    double cpu = 0;
    long peak = 0;
};

// One extractor's runs.
class Runs {
  public:
    Runs(std::string name, std::vector<std::string> command, const fs::path& work)
        : name_(std::move(name)), command_(std::move(command)), out_(work / ("out-" + name_)) {}

    void RunOnce() {
        fs::remove_all(out_);
        fs::create_directories(out_);
        const Sample s = Run(command_, out_, true);
        if (s.status != 0) {
            std::cerr << name_ << " failed with status " << s.status << "\n";
            std::exit(1);
        }
        wall_.push_back(s.wall);
        cpu_.push_back(s.cpu);
        peak_ = std::max(peak_, s.peak_kb);
    }

    // Checks the last run's tree against the packed one and removes it.
    Summary Finish(const fs::path& src) {
        const std::vector<std::string> differences = TreeDifferences(src, out_);
        if (!differences.empty()) {
            std::cerr << name_ << " extracted something else than was packed:\n";
            for (const std::string& d : differences) std::cerr << "  " << d << "\n";
            std::exit(1);
        }
        fs::remove_all(out_);
        return {Median(wall_), Median(cpu_), peak_};
    }

  private:
    std::string name_;
    std::vector<std::string> command_;
    fs::path out_;
    std::vector<double> wall_;
    std::vector<double> cpu_;
    long peak_ = 0;
};

std::vector<std::size_t> Numbers(const std::string& list) {
    std::vector<std::size_t> v;
    std::stringstream in(list);
    std::string item;
    while (std::getline(in, item, ',')) v.push_back(std::stoul(item));
    return v;
}

struct Shape {
    std::string label;
    std::size_t megabytes = 0;  // the large file; 0 for the tree of small files
    std::size_t files = 0;      // small files
    int method = 1;
};

// Packs the shape's tree with arj into work/files.arj; returns the archive's size.
std::uintmax_t MakeArchive(const std::string& arj, const Shape& shape, const fs::path& work) {
    const fs::path src = work / "src";
    fs::remove_all(src);
    fs::remove(work / "files.arj");
    if (shape.megabytes > 0) {
        WriteFile(src / "Firmware/pkg/1/AnnexA/vxWorks.z",
                  arj::MixedSampleData(shape.megabytes << 20, 11));
        WriteFile(src / "Firmware/BootCode/boot.bin", arj::MixedSampleData(200000, 12));
    }
    for (std::size_t i = 0; i < shape.files; ++i) {
        WriteFile(src / ("Firmware/web/page" + std::to_string(i / 50)) /
                      ("file-" + std::to_string(i) + ".html"),
                  arj::MixedSampleData(200 + (i * 37) % 3000, static_cast<unsigned>(i)));
    }
    const Sample made =
        Run({arj, "a", "-r", "-m" + std::to_string(shape.method), std::string("-g") + kPassword,
             (work / "files.arj").string(), "Firmware"},
            src, false);
    if (made.status != 0) {
        std::cerr << "arj could not make the archive (" << shape.label << ")\n";
        std::exit(1);
    }
    return fs::file_size(work / "files.arj");
}

}  // namespace

int main(int argc, char** argv) {
    std::string arj32;
    std::string arj = "/usr/bin/arj";
    std::vector<std::size_t> megabytes = {1, 16};
    std::vector<std::size_t> methods = {0, 1, 2, 3, 4};
    std::size_t files = 1000;
    int runs = 5;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        const std::string v = argv[i + 1];
        if (a == "--arj32") {
            arj32 = v;
        } else if (a == "--arj") {
            arj = v;
        } else if (a == "--megabytes") {
            megabytes = Numbers(v);
        } else if (a == "--runs") {
            runs = std::max(1, std::stoi(v));
        } else if (a == "--method") {
            methods = Numbers(v);
        } else if (a == "--files") {
            files = std::stoul(v);
        } else {
            std::cerr << "unknown option " << a << "\n";
            return 2;
        }
    }
    const bool methods_ok =
        std::all_of(methods.begin(), methods.end(), [](std::size_t m) { return m <= 4; });
    if (arj32.empty() || !fs::exists(arj32) || !fs::exists(arj) || !methods_ok) {
        std::cerr << "usage: arj_bench --arj32 PATH [--arj PATH] [--megabytes N[,N...]] "
                     "[--method M[,M...]] [--runs N] [--files N]\n";
        return 2;
    }
    arj32 = fs::absolute(arj32).string();

    std::vector<Shape> shapes;
    for (std::size_t mb : megabytes) {
        for (std::size_t m : methods) {
            shapes.push_back({std::to_string(mb) + " MB + 200 KB, -m" + std::to_string(m), mb, 0,
                              static_cast<int>(m)});
        }
    }
    if (files > 0)
        shapes.push_back({std::to_string(files) + " small files, -m1", 0, files, 1});

    std::string tmpl = (fs::temp_directory_path() / "arjbench-XXXXXX").string();
    if (!mkdtemp(tmpl.data()))
        return 1;
    const fs::path work = tmpl;
    const fs::path archive = work / "files.arj";
    const std::vector<std::string> x_ours = {arj32, "x", "-y", std::string("-g") + kPassword,
                                             archive.string()};
    const std::vector<std::string> x_arj = {arj, "x", "-y", std::string("-g") + kPassword,
                                            archive.string()};

    std::printf(
        "garbled archives, %d runs each; times are medians in seconds, peak is the "
        "largest VmHWM in KB\n\n",
        runs);
    std::printf(
        "| archive | bytes | arj32 wall | arj wall | arj32 cpu | arj cpu | arj32 peak | "
        "arj peak | wall ratio | cpu ratio | peak ratio |\n");
    std::printf("|---|--:|--:|--:|--:|--:|--:|--:|--:|--:|--:|\n");
    for (const Shape& shape : shapes) {
        const std::uintmax_t bytes = MakeArchive(arj, shape, work);
        // The two alternate, so that a slow spell of a shared machine falls on both.
        Runs ours_runs("arj32", x_ours, work);
        Runs arj_runs("arj", x_arj, work);
        Runs("warm-up", x_ours, work).RunOnce();
        for (int i = 0; i < runs; ++i) {
            ours_runs.RunOnce();
            arj_runs.RunOnce();
        }
        const Summary ours = ours_runs.Finish(work / "src");
        const Summary theirs = arj_runs.Finish(work / "src");
        auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
        std::printf("| %s | %ju | %.3f | %.3f | %.3f | %.3f | %ld | %ld | %.2f | %.2f | %.2f |\n",
                    shape.label.c_str(), bytes, ours.wall, theirs.wall, ours.cpu, theirs.cpu,
                    ours.peak, theirs.peak, ratio(ours.wall, theirs.wall),
                    ratio(ours.cpu, theirs.cpu),
                    ratio(static_cast<double>(ours.peak), static_cast<double>(theirs.peak)));
        std::fflush(stdout);
    }
    fs::remove_all(work);
    return 0;
}
