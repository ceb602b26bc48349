// SPDX-License-Identifier: Apache-2.0
// Our extractor and package builder against Debian's arj: what arj writes, ours extracts to the
// same tree; what ours writes, arj extracts.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "arj/sample_data.h"
#include "arj/writer.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

constexpr const char* kDebianArj = "/usr/bin/arj";
// The package test never passes this to flashmoor-mkpkg, yet extracts the built package with it,
// so it has to stay equal to the password the builder applies.
constexpr const char* kPassword = "mixtures:59317460";
// WriteFile gives each file this one time in whole seconds, so a wrong time after extraction
// cannot pass as the time of the test run.
constexpr std::int64_t kMtime = 1704164645;

// The path is made absolute because RunProgram changes directory before it executes the program.
// Without FLASHMOOR_BIN the default build directory is taken, relative to where the tests were
// started.
fs::path Bin(const std::string& name) {
    const char* dir = std::getenv("FLASHMOOR_BIN");
    return fs::absolute(fs::path(dir ? dir : "build/default/bin") / name);
}

// Owns a fresh directory for the length of one test and removes it with its contents at the end,
// also when an assertion has ended the test early.
class TempDir {
  public:
    TempDir() {
        std::string t = (fs::temp_directory_path() / "arjcross-XXXXXX").string();
        // mkdtemp replaces the X characters in place, so it needs the string's own writable
        // buffer, and path_ is taken from it afterwards.
        if (!mkdtemp(t.data()))
            ADD_FAILURE() << "mkdtemp";
        path_ = t;
    }
    ~TempDir() {
        // The overload with an error code does not throw when a file cannot be removed, as a throw
        // from the destructor would end the test program.
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

// The code stays -1 when the process did not exit normally, for example after a signal.
struct Result {
    int code = -1;
    std::string output;  // stdout and stderr
};

// Runs argv in `cwd` with stdin from /dev/null, without ARJ_SW, under a time limit (arj can
// wait for input or spin on some archives).
Result RunProgram(const std::vector<std::string>& args, const fs::path& cwd) {
    // Output goes to a file rather than a pipe, so the parent can simply wait without draining
    // anything. The directory must exist and be writable, and two runs at once in the same one
    // would share this file.
    const fs::path log = cwd / ".run-output";
    const pid_t pid = fork();
    if (pid == 0) {
        // Status 126 stands for a failed directory change and 127 for a failed exec. _exit keeps
        // the child from running the test program's exit handlers.
        if (chdir(cwd.c_str()) != 0)
            _exit(126);
        const int in = open("/dev/null", O_RDONLY);
        const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(in, 0);
        dup2(out, 1);
        dup2(out, 2);
        unsetenv("ARJ_SW");
        // The real command becomes an argument of timeout, which ends it after 120 seconds and
        // then exits with 124, so a hang shows up as a wrong code.
        std::vector<std::string> full = {"timeout", "120"};
        full.insert(full.end(), args.begin(), args.end());
        std::vector<char*> argv;
        // These pointers refer to the strings in `full`, which is complete by now and must not
        // change before execvp.
        for (auto& a : full) argv.push_back(a.data());
        argv.push_back(nullptr);
        execvp("timeout", argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    Result r;
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream in(log);
    r.output.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // The file has to go before the caller looks at the directory: the refusal test reports each
    // file left there.
    fs::remove(log);
    return r;
}

// The order matters. The stream is closed at the end of its statement, then the mode is set, and
// the time comes last because a later write would change it.
void WriteFile(const fs::path& p, const Bytes& data, fs::perms perms = fs::perms(0644)) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(data.data()),
               static_cast<std::streamsize>(data.size()));
    // Set explicitly, since the mode a new file gets depends on the umask.
    fs::permissions(p, perms);
    const struct timespec times[2] = {{kMtime, 0}, {kMtime, 0}};
    utimensat(AT_FDCWD, p.c_str(), times, 0);
}

// A few megabytes of mixed content: text, random bytes, zeros and long-distance repeats.
Bytes MixedData(std::size_t size) {
    return arj::MixedSampleData(size, 7);
}

// Copies the characters without a terminating null, so the file holds exactly the text given.
Bytes Text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// The firmware tree every cross-check packs: sub-directories, an empty file, a big file, odd
// modes. With `with_empty_dir`, an empty directory too (only archives with directory entries
// keep it).
void MakeTree(const fs::path& root, bool with_empty_dir = false) {
    WriteFile(root / "Firmware/BootCode/boot.bin", Text("boot code\n"));
    WriteFile(
        root / "Firmware/080902_REL9PB/allftp.txt",
        Text("ftp script\r\nline 2\r\nChangeToOEM\r\nChangeToAnnex\r\nput vxWorks.z\r\nbye\r\n"));
    WriteFile(root / "Firmware/080902_REL9PB/1/AnnexA/vxWorks.z", MixedData(3 * 1024 * 1024));
    WriteFile(root / "Firmware/080902_REL9PB/1/AnnexB/vxWorks.z", MixedData(70000));
    WriteFile(root / "Firmware/080902_REL9PB/1/AnnexB/empty.txt", {});
    // This mode and the 0600 below differ from WriteFile's default 0644, so an extractor that
    // ignores stored modes fails the comparison.
    WriteFile(root / "Firmware/080902_REL9PB/run.sh", Text("#!/bin/sh\n"), fs::perms(0755));
    WriteFile(root / "Firmware/080902_REL9PB/private", Text("p"), fs::perms(0600));
    if (with_empty_dir)
        fs::create_directories(root / "Firmware/080902_REL9PB/1/unused");
}

// The buffer is sized before the file is opened. A missing file makes file_size throw, which fails
// the test with the path in the message.
Bytes ReadAll(const fs::path& p) {
    Bytes b(fs::file_size(p));
    std::ifstream(p, std::ios::binary)
        .read(reinterpret_cast<char*>(b.data()), static_cast<std::streamsize>(b.size()));
    return b;
}

// For a directory the data stays empty and the time 0, so comparing two directories comes down to
// their kind and mode.
struct Node {
    bool directory = false;
    Bytes data;
    unsigned mode = 0;
    std::int64_t mtime = 0;
};

using Tree = std::map<std::string, Node>;

// Everything under root/Firmware; file times are compared, directory times are not (extraction
// creates files in them after their own time was set, unless stored explicitly).
Tree Snapshot(const fs::path& root) {
    Tree m;
    // A root without Firmware gives an empty tree, which a comparison then reports as missing
    // entries.
    if (!fs::exists(root / "Firmware"))
        return m;
    // Yields what lies below Firmware, not Firmware itself, which is therefore not compared.
    for (const auto& f : fs::recursive_directory_iterator(root / "Firmware")) {
        // lstat does not follow a symbolic link, so a link in place of a directory is recorded as
        // what it is.
        struct stat st {};
        lstat(f.path().c_str(), &st);
        Node n;
        n.directory = S_ISDIR(st.st_mode);
        n.mode = st.st_mode & 07777;
        if (!n.directory) {
            n.mtime = st.st_mtime;
            n.data = ReadAll(f.path());
        }
        // Paths relative to the root make trees from different places comparable. They also serve
        // as member names when ArchivesByOursExtractWithArj packs the tree.
        m[fs::relative(f.path(), root).generic_string()] = std::move(n);
    }
    return m;
}

// Compares in both directions: first each expected entry with its counterpart, then the result for
// entries nobody expected. Differences are non-fatal, so one run lists all of them.
void ExpectSameTree(const Tree& a, const fs::path& got) {
    const auto b = Snapshot(got);
    // Guards against a comparison that proves nothing because the source tree was never made. The
    // assertion leaves this function only; the calling test goes on.
    ASSERT_FALSE(a.empty());
    for (const auto& [name, node] : a) {
        auto it = b.find(name);
        if (it == b.end()) {
            ADD_FAILURE() << "missing " << name;
            continue;
        }
        EXPECT_EQ(it->second.directory, node.directory) << name;
        EXPECT_EQ(it->second.mode, node.mode) << name;
        EXPECT_EQ(it->second.mtime, node.mtime) << name;
        // Comparing with == inside EXPECT_TRUE keeps a mismatch from printing file contents, which
        // run to 3 MiB.
        EXPECT_TRUE(it->second.data == node.data) << name << " differs";
    }
    for (const auto& entry : b) {
        EXPECT_TRUE(a.count(entry.first)) << "extra " << entry.first;
    }
}

class ArjCross : public testing::Test {
  protected:
    void SetUp() override {
        // Skipping in SetUp skips the test's body too, so without Debian's arj each test of this
        // fixture is reported as skipped and not as failed.
        if (!fs::exists(kDebianArj))
            GTEST_SKIP() << "Debian's arj is not installed";
        ASSERT_TRUE(fs::exists(Bin("arj32"))) << Bin("arj32");
        MakeTree(dir_.path() / "src");
        // Taken once from the freshly made tree. Files a test adds to "src" later are not in it.
        src_ = Snapshot(dir_.path() / "src");
    }
    fs::path Path(const std::string& p) const { return dir_.path() / p; }

    TempDir dir_;
    Tree src_;
};

TEST_F(ArjCross, ArchivesByArjExtractWithOursToTheSameTree) {
    struct Case {
        std::vector<std::string> switches;
    };
    // Our extractor gets this switch in each case, also for archives made without a password,
    // where it must do no harm.
    const std::string g = std::string("-g") + kPassword;
    // Methods 0 to 4 run with and without a password; the remaining rows add further switches of
    // arj to methods 1 and 4.
    const std::vector<Case> cases = {
        {{"-m0"}},           {{"-m1"}},           {{"-m2"}},        {{"-m3"}},
        {{"-m4"}},           {{"-m0", g}},        {{"-m1", g}},     {{"-m2", g}},
        {{"-m3", g}},        {{"-m4", g}},        {{"-m1", "-jm"}}, {{"-m1", "-jh2048"}},
        {{"-m1", "-j$", g}}, {{"-m4", "-a1", g}},
    };
    int n = 0;
    for (const Case& c : cases) {
        std::string label;
        for (const auto& s : c.switches) label += s + " ";
        SCOPED_TRACE(label);
        const fs::path archive = Path("a" + std::to_string(n) + ".arj");
        // The increment comes after both names are formed, so a0.arj belongs to out0, a1.arj to
        // out1.
        const fs::path out = Path("out" + std::to_string(n++));
        std::vector<std::string> add = {kDebianArj, "a", "-r"};
        add.insert(add.end(), c.switches.begin(), c.switches.end());
        add.insert(add.end(), {archive.string(), "Firmware"});
        // Runs inside "src" and names the directory relatively, so the stored paths begin with
        // Firmware/ and match the keys of src_.
        const Result made = RunProgram(add, Path("src"));
        ASSERT_EQ(made.code, 0) << made.output;

        fs::create_directory(out);
        // Stale content must be overwritten.
        WriteFile(out / "Firmware/080902_REL9PB/allftp.txt", Text("stale"));
        // Standard input is /dev/null, so -y is needed to overwrite the stale file without a
        // question.
        const Result x = RunProgram({Bin("arj32").string(), "x", "-y", g, archive.string()}, out);
        ASSERT_EQ(x.code, 0) << x.output;
        ExpectSameTree(src_, out);
        fs::remove_all(out);
        fs::remove(archive);
    }
}

// Passes the writer's bytes on to a file. The stream is flushed and closed by the destructor, so
// the file is complete only once the sink is gone.
class FileSink final : public arj::Sink {
  public:
    explicit FileSink(const fs::path& p) : out_(p, std::ios::binary) {}
    void Write(std::span<const std::uint8_t> d) override {
        out_.write(reinterpret_cast<const char*>(d.data()), static_cast<std::streamsize>(d.size()));
    }

  private:
    std::ofstream out_;
};

TEST_F(ArjCross, ArchivesByOursExtractWithArj) {
    for (int method : {0, 4}) {
        // The loop variable is a std::string, so the literals are converted and the empty one can
        // be tested with empty() below.
        for (const std::string password : {"", kPassword}) {
            SCOPED_TRACE("method " + std::to_string(method) + " password '" + password + "'");
            const fs::path archive = Path("ours.arj");
            {
                // The sink is declared before the writer that uses it, so it is destroyed after
                // it. The end of this block closes the file before arj opens it.
                FileSink sink(archive);
                arj::WriterOptions o;
                o.method = method;
                o.password = password;
                arj::ArchiveWriter w(sink, o);
                // Directories are left out of the archive. The trees still compare equal because
                // each directory in src_ has a file somewhere below it, and arj creates the
                // directories on the way.
                for (const auto& [name, node] : src_) {
                    arj::MemberInfo info{name, static_cast<std::uint32_t>(node.mtime),
                                         static_cast<std::uint16_t>(node.mode)};
                    if (!node.directory)
                        w.AddFile(info, node.data);
                }
                w.Finish();
            }
            const fs::path out = Path("out");
            fs::create_directory(out);
            std::vector<std::string> x = {kDebianArj, "x", "-y"};
            // Without a password the switch is omitted, rather than passed as a bare -g.
            if (!password.empty())
                x.push_back("-g" + password);
            x.push_back(archive.string());
            const Result r = RunProgram(x, out);
            ASSERT_EQ(r.code, 0) << r.output;
            ExpectSameTree(src_, out);
            fs::remove_all(out);
        }
    }
}

// The package as the tool finds it: "files" and "e5" in its home directory, renamed to their
// working names and run the way the tool runs them.
TEST_F(ArjCross, PackageExtractsWithArjAndWithTheShippedExtractor) {
    // This tree has the empty directory, which survives only if the builder stores directory
    // entries.
    MakeTree(Path("tree"), true);
    const Tree tree = Snapshot(Path("tree"));
    // Made for installations that choose annex A or B.
    const Result built = RunProgram({Bin("flashmoor-mkpkg").string(), "--annex", "A", "--annex",
                                     "B", Path("tree").string(), Path("pkg").string()},
                                    dir_.path());
    ASSERT_EQ(built.code, 0) << built.output;
    EXPECT_NE(built.output.find("080902_REL9PB"), std::string::npos) << built.output;
    // The shipped extractor has to be a byte-for-byte copy of arj32, so the tests of that program
    // hold for the package too.
    EXPECT_TRUE(ReadAll(Path("pkg/e5")) == ReadAll(Bin("arj32")));

    // Debian's arj.
    fs::create_directory(Path("debian"));
    // The archive is shipped without an extension; the copy carries the working name that the
    // command line uses.
    fs::copy_file(Path("pkg/files"), Path("debian/files.arj"));
    const Result a = RunProgram({kDebianArj, "x", "-y", std::string("-g") + kPassword, "files.arj"},
                                Path("debian"));
    ASSERT_EQ(a.code, 0) << a.output;
    ExpectSameTree(tree, Path("debian"));

    // Ours, shipped as e5 and started as the tool starts it.
    fs::create_directory(Path("home"));
    fs::copy_file(Path("pkg/files"), Path("home/files.arj"));
    // Executed from this copy, so the execute permission has to survive both the packaging and the
    // copying.
    fs::copy_file(Path("pkg/e5"), Path("home/arj32.exe"));
    const Result o = RunProgram({(Path("home") / "arj32.exe").string(), "x", "-y",
                                 std::string("-g") + kPassword, "files.arj"},
                                Path("home"));
    ASSERT_EQ(o.code, 0) << o.output;
    ExpectSameTree(tree, Path("home"));
    EXPECT_TRUE(fs::is_directory(Path("home/Firmware/080902_REL9PB/1/unused")));
}

// What the extractor program refuses in archives that arj made, with exit status and message,
// and that nothing appears under Firmware.
TEST_F(ArjCross, ExtractorRefusesWithStatusAndMessage) {
    // Stored without compression, 150000 bytes need at least three volumes of 50K: mv.arj, mv.a01
    // and mv.a02. That is what makes the "last-volume" case possible.
    WriteFile(Path("src/Firmware/big.bin"), MixedData(150000));
    ASSERT_EQ(
        RunProgram({kDebianArj, "a", "-r", "-m1", "-gright", Path("g.arj").string(), "Firmware"},
                   Path("src"))
            .code,
        0);
    const Result vol = RunProgram(
        {kDebianArj, "a", "-r", "-m0", "-v50K", "-y", Path("mv.arj").string(), "Firmware/big.bin"},
        Path("src"));
    ASSERT_EQ(vol.code, 0) << vol.output;

    struct Case {
        const char* name;
        std::vector<std::string> args;
        int code;
        // A part of the message is enough; the wording around it may change.
        const char* message;
    };
    const std::string arj32 = Bin("arj32").string();
    // Status 3 is kept for a wrong password. The other refusals, a missing password among them,
    // end with 2.
    const Case cases[] = {
        {"wrong-password",
         {arj32, "x", "-y", "-gwrong", Path("g.arj").string()},
         3,
         "wrong password"},
        {"no-password", {arj32, "x", "-y", Path("g.arj").string()}, 2, "password"},
        {"multi-volume", {arj32, "x", "-y", Path("mv.arj").string()}, 2, "multi-volume"},
        {"last-volume", {arj32, "x", "-y", Path("mv.a02").string()}, 2, "volume"},
        {"missing", {arj32, "x", "-y", Path("none.arj").string()}, 2, "cannot open"},
        {"usage", {arj32, "q", Path("g.arj").string()}, 2, "usage"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path out = Path(std::string("out-") + c.name);
        fs::create_directory(out);
        const Result r = RunProgram(c.args, out);
        EXPECT_EQ(r.code, c.code) << r.output;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
        // Empty directories may remain after a refusal, but no file.
        for (const auto& f : fs::recursive_directory_iterator(out)) {
            EXPECT_TRUE(f.is_directory()) << "left behind: " << f.path();
        }
    }

    // Listing and testing need no destination; listing needs no password.
    const Result l = RunProgram({arj32, "l", Path("g.arj").string()}, dir_.path());
    EXPECT_EQ(l.code, 0) << l.output;
    EXPECT_NE(l.output.find("Firmware/080902_REL9PB/1/AnnexA/vxWorks.z"), std::string::npos)
        << l.output;
    // Testing reports the password the way extraction does: 0 for the right one and 3 for a wrong
    // one.
    EXPECT_EQ(RunProgram({arj32, "t", "-gright", Path("g.arj").string()}, dir_.path()).code, 0);
    EXPECT_EQ(RunProgram({arj32, "t", "-gwrong", Path("g.arj").string()}, dir_.path()).code, 3);
}

}  // namespace

namespace {

// The builder's command line: --check lists every problem of a tree and its status says whether
// there was one; a build of the same tree refuses it and writes nothing.
TEST(MkpkgCheck, ListsEveryProblemAndTheBuildWritesNothing) {
    // A plain TEST without the ArjCross fixture: it needs no arj and runs where that is not
    // installed.
    TempDir dir;
    const fs::path tree = dir.path() / "tree";
    MakeTree(tree);
    const std::string mkpkg = Bin("flashmoor-mkpkg").string();
    // The 4 is the line of ChangeToAnnex in the script that MakeTree writes.
    const std::string check = "flashmoor-mkpkg: Firmware/080902_REL9PB/allftp.txt:4: ";
    // By default every choice of an installation: without an annex, the package would not run.
    const Result every = RunProgram({mkpkg, "--check", tree.string()}, dir.path());
    EXPECT_EQ(every.code, 1) << every.output;
    EXPECT_NE(every.output.find(check + "ChangeToAnnex: no annex chosen, and "
                                        "Firmware/080902_REL9PB/1 holds AnnexA and AnnexB: the "
                                        "tool refuses the package (ISP directory \"1\", no "
                                        "annex)\n"),
              std::string::npos)
        << every.output;
    // With A and B named, both annex directories are checked, and each holds the vxWorks.z that
    // the script puts.
    const Result good =
        RunProgram({mkpkg, "--check", "--annex", "A", "--annex", "B", tree.string()}, dir.path());
    EXPECT_EQ(good.code, 0) << good.output;
    EXPECT_NE(good.output.find("package 080902_REL9PB: no problems found"), std::string::npos)
        << good.output;

    // An installation's ISP.txt, read as the tool reads it.
    struct Profile {
        const char* content;
        int code;
        const char* problem;  // in the output; nullptr: none
    };
    const Profile profiles[] = {
        {"ISP_DIR=1\r\nAnnex=B\r\n", 0, nullptr},
        {"ISP_DIR=1\nAnnex=C\n", 1, "(ISP directory \"1\", no annex)"},
        {"ISP_DIR=1\nAnnex=B", 1, "(ISP directory \"1\", no annex)"},  // no line end: a remark
        {"ISP_DIR=Telco\nAnnex=A\n", 1,
         "allftp.txt:3: ChangeToOEM: no directory Firmware/080902_REL9PB/Telco (ISP directory "
         "\"Telco\")"},
    };
    for (const Profile& p : profiles) {
        SCOPED_TRACE(p.content);
        WriteFile(dir.path() / "ISP.txt", Text(p.content));
        const Result r = RunProgram(
            {mkpkg, "--check", "--isp-profile", (dir.path() / "ISP.txt").string(), tree.string()},
            dir.path());
        EXPECT_EQ(r.code, p.code) << r.output;
        if (p.problem != nullptr) {
            EXPECT_NE(r.output.find(p.problem), std::string::npos) << r.output;
        }
    }

    // Two faults are planted: the script loses its bye line, and the next step deletes annex B's
    // vxWorks.z. The summary must therefore count 2 problems.
    WriteFile(tree / "Firmware/080902_REL9PB/allftp.txt",
              Text("ftp script\r\nline 2\r\nChangeToOEM\r\nChangeToAnnex\r\nput vxWorks.z\r\n"));
    fs::remove(tree / "Firmware/080902_REL9PB/1/AnnexB/vxWorks.z");
    const Result bad =
        RunProgram({mkpkg, "--check", "--annex", "A", "--annex", "B", tree.string()}, dir.path());
    EXPECT_EQ(bad.code, 1) << bad.output;
    const std::string script = "flashmoor-mkpkg: Firmware/080902_REL9PB/allftp.txt";
    for (const std::string& line :
         {script + ":5: put vxWorks.z: no file Firmware/080902_REL9PB/1/AnnexB/vxWorks.z (ISP "
                   "directory \"1\", annex B)\n",
          script + ": no bye step", std::string("flashmoor-mkpkg: 2 problems")}) {
        EXPECT_NE(bad.output.find(line), std::string::npos) << line << "\n" << bad.output;
    }
    // Only the annex the installation uses.
    const Result annexA =
        RunProgram({mkpkg, "--check", "--isp", "1", "--annex", "A", tree.string()}, dir.path());
    // The exit code is not compared here, since the missing bye is still a problem; what counts is
    // that annex B goes unmentioned.
    EXPECT_EQ(annexA.output.find("AnnexB"), std::string::npos) << annexA.output;

    const Result build =
        RunProgram({mkpkg, tree.string(), (dir.path() / "pkg").string()}, dir.path());
    EXPECT_EQ(build.code, 1) << build.output;
    EXPECT_NE(build.output.find(script + ": no bye step"), std::string::npos) << build.output;
    // Neither of the package's two files may exist, so a refused build cannot be mistaken for a
    // finished one.
    EXPECT_FALSE(fs::exists(dir.path() / "pkg/files"));
    EXPECT_FALSE(fs::exists(dir.path() / "pkg/e5"));
}

// The shipped extractor holds no descriptor per directory: 3000 of them unpack under a limit of
// 1024 open files; and it takes its password from a descriptor as well as from its arguments.
TEST_F(ArjCross, ManyDirectoriesAndAPasswordFromADescriptor) {
    {
        FileSink sink(Path("many.arj"));
        arj::WriterOptions o;
        o.password = "right";
        arj::ArchiveWriter w(sink, o);
        // One file per directory, and each file's content is its own path, so a mixed-up member
        // would be noticed.
        for (int i = 0; i < 3000; ++i) {
            const std::string name = "Firmware/d" + std::to_string(i) + "/f.txt";
            w.AddFile({name, 1704164645, 0644},
                      std::span(reinterpret_cast<const std::uint8_t*>(name.data()), name.size()));
        }
        w.Finish();
    }
    const std::string arj32 = Bin("arj32").string();
    // sh -c assigns the words after the script to $0 and $1: the extractor and the archive. The
    // limit is set in the shell and passes to the program it starts. In the second script printf
    // sends the whole switch, -g included and without a line end, through a pipe that 5<&0 hands
    // over as descriptor 5.
    struct Case {
        const char* name;
        std::string script;
    } cases[] = {
        {"password argument", "ulimit -n 1024 && exec \"$0\" x -y -gright \"$1\""},
        {"password from descriptor 5",
         "ulimit -n 1024 && printf %s -gright | exec \"$0\" x -y --secret-word-fd=5 \"$1\" 5<&0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path out = Path(std::string("out-") + c.name);
        fs::create_directory(out);
        const Result r =
            RunProgram({"/bin/sh", "-c", c.script, arj32, Path("many.arj").string()}, out);
        EXPECT_EQ(r.code, 0) << r.output;
        const std::string want = "Firmware/d2999/f.txt";
        // The last of the 3000 members is checked: an extractor that ran out of descriptors on the
        // way would not have reached it.
        EXPECT_EQ(ReadAll(out / want), Bytes(want.begin(), want.end()));
    }
}

}  // namespace
