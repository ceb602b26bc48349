/*
 * Checks how a command line is split into words and how a hidden child process is started, by
 * running a small helper program and reading back what it reports about itself. The fixture copies
 * the helper into a fresh scratch directory. StartAndAwait then starts it with a dialog window as
 * the target of the exit notice, and parses out.txt once that notice has arrived, so the report is
 * not read while the helper is still running. The tests pass the output path and the wanted exit
 * code as the helper's first two arguments; the words after them come back as its argument list.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/system.h"
#include "test_support.h"

namespace {

using testing_support::StartAndWaitForPost;
using testing_support::TempDir;
using testing_support::WriteText;

TEST(SplitCommandLine, SplitsAsWindowsDoes) {
    // Backslashes count as escapes just before a quote, where each pair gives one: four and a
    // quote give two and open a group, three and a quote give one and a literal quote. Elsewhere
    // they stay as written, so the three in a\\\b remain three. A doubled quote inside a group
    // gives a literal quote and ends the group, which is why a"b"" c splits at the blank.
    struct Case {
        const char* line;
        std::vector<std::string> words;
    } cases[] = {
        {"", {}},
        {"  \t ", {}},
        {"arp -d 192.168.1.254", {"arp", "-d", "192.168.1.254"}},
        {"  a\t\tb  ", {"a", "b"}},
        {R"(/t/arj32 x -y -gmixtures:59317460 files.arj)",
         {"/t/arj32", "x", "-y", "-gmixtures:59317460", "files.arj"}},
        {R"(p "a b" "c;d" e;f)", {"p", "a b", "c;d", "e;f"}},
        {R"(p "" x)", {"p", "", "x"}},
        {R"(p a"b c"d)", {"p", "ab cd"}},
        {R"(p "ab\"c" "\\" d)", {"p", "ab\"c", "\\", "d"}},
        {R"(p a\\\b d"e f"g h)", {"p", "a\\\\\\b", "de fg", "h"}},
        {R"(p a\\\"b c d)", {"p", "a\\\"b", "c", "d"}},
        {R"(p a\\\\"b c" d e)", {"p", "a\\\\b c", "d", "e"}},
        {R"(p a"b"" c d)", {"p", "ab\"", "c", "d"}},
        {R"(p "unclosed  group)", {"p", "unclosed  group"}},
        {R"(p trailing\)", {"p", "trailing\\"}},
        // The program name knows no backslash escapes; quotes only group there.
        {R"("C:\Program Files\x\" y)", {"C:\\Program Files\\x\\", "y"}},
        {R"(C:\dir\"quoted part"\prog a)", {"C:\\dir\\quoted part\\prog", "a"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(plat::SplitCommandLine(c.line), c.words);
    }
}

struct HelperRun {
    std::string cwd;
    std::string nullStreams;
    std::string session;
    std::string inherited;
    std::vector<std::string> args;
};

// With fewer than four lines the result stays empty, so a report cut short shows up as failed
// comparisons and not as an access past the end.
HelperRun ReadHelperOutput(const std::string& path) {
    HelperRun run;
    std::string text = testing_support::ReadText(path);
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    if (lines.size() >= 4) {
        // Cuts at the first '=', so a directory with '=' in its name stays whole. The next three
        // lines keep their key and are compared with it.
        run.cwd = lines[0].substr(lines[0].find('=') + 1);
        run.nullStreams = lines[1];
        run.session = lines[2];
        run.inherited = lines[3];
        run.args.assign(lines.begin() + 4, lines.end());
    }
    return run;
}

class StartHiddenProcessTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The helper under a name with ".exe", as the extractor ships.
        std::filesystem::copy_file(FLASHMOOR_ARGV_HELPER, dir_ / "prog.exe");
        ASSERT_EQ(chmod((dir_ / "prog.exe").c_str(), 0755), 0);
        ASSERT_TRUE(plat::MakeDirectory(dir_ / "work"));
    }

    // Starts the helper with a dialog as the window for its exit notice, waits for the notice,
    // then returns what the helper wrote.
    HelperRun StartAndAwait(const std::function<bool(const plat::ProcessExitNotice&)>& start,
                            unsigned expectedCode) {
        // Kept outside the lambda so that the notice can be matched with the dialog that was named
        // as its target.
        plat::Window window = nullptr;
        // The process is started from inside the dialog's loop because the window to notify exists
        // only then. The message number in the notice and the one waited for must be the same.
        auto notice = StartAndWaitForPost(
            [&](plat::Window w) {
                window = w;
                return start({w, plat::kMsgUser + 7});
            },
            plat::kMsgUser + 7, std::chrono::seconds(60));
        EXPECT_TRUE(notice.has_value()) << "no exit notice";
        // ASSERT macros need a void function, so the missing notice is reported above and an empty
        // run returned before the optional is read.
        if (!notice) {
            return {};
        }
        EXPECT_EQ(notice->window, window);
        EXPECT_EQ(notice->first, expectedCode);
        return ReadHelperOutput(dir_ / "out.txt");
    }

    TempDir dir_;
};

TEST_F(StartHiddenProcessTest, RunsHiddenInItsDirectoryWithLiteralArguments) {
    // The program is named without ".exe" although the copy is prog.exe, so the start has to add
    // the ending itself. The semicolon, blank and escaped quote in the arguments must arrive as
    // plain text, with no shell reading them.
    std::string command = std::string("\"").append(dir_ / "prog").append("\" \"");
    command.append(dir_ / "out.txt").append(R"(" 5 "a;b" "two words" plain "quote\"d")");
    // A descriptor of the tool that would survive the program's start does not reach it.
    const int own = ::open((dir_ / "own.txt").c_str(), O_WRONLY | O_CREAT, 0600);
    // Opened without O_CLOEXEC, so a plain fork and exec would pass it on. It stays open until the
    // helper has exited, which gives the check for inherited=0 its meaning.
    ASSERT_GE(own, 0);
    HelperRun run = StartAndAwait(
        [&](const plat::ProcessExitNotice& n) {
            return plat::StartHiddenProcess(command, dir_ / "work", n);
        },
        5);
    ::close(own);
    // The scratch path may lead through a symbolic link, so it is resolved before the comparison.
    EXPECT_EQ(run.cwd, std::filesystem::canonical(dir_ / "work").string());
    EXPECT_EQ(run.nullStreams, "null=111");
    EXPECT_EQ(run.session, "session=1");
    EXPECT_EQ(run.inherited, "inherited=0");
    EXPECT_EQ(run.args, (std::vector<std::string>{"a;b", "two words", "plain", "quote\"d"}));
}

TEST_F(StartHiddenProcessTest, FindsABareNameInTheSearchPathWithExe) {
    // The first entry does not exist, so the search has to go on to the second one.
    testing_support::ScopedEnv path("PATH", ("/nonexistent:" + dir_.path()).c_str());
    std::string before = plat::WorkingDirectory();
    HelperRun run = StartAndAwait(
        [&](const plat::ProcessExitNotice& n) {
            return plat::StartHiddenProcess("prog " + dir_ / "out.txt" + " 0 x", "", n);
        },
        0);
    EXPECT_EQ(run.cwd, before);  // empty directory: the tool's own
    EXPECT_EQ(run.args, (std::vector<std::string>{"x"}));
}

TEST_F(StartHiddenProcessTest, ARelativeProgramIsFoundFromTheToolsDirectory) {
    std::string before = plat::WorkingDirectory();
    ASSERT_TRUE(plat::ChangeDirectory(dir_.path()));
    // The working directory of the child does not change where its program is looked for.
    HelperRun run = StartAndAwait(
        [&](const plat::ProcessExitNotice& n) {
            // A lookup made after the change into "work" would try work/prog, which does not
            // exist. The old directory is restored as soon as the start returns, whether or not it
            // worked, so the wait for the notice already runs there.
            const bool started =
                plat::StartHiddenProcess("./prog " + dir_ / "out.txt" + " 3", "work", n);
            EXPECT_TRUE(plat::ChangeDirectory(before));
            return started;
        },
        3);
    EXPECT_EQ(run.cwd, std::filesystem::canonical(dir_ / "work").string());
}

TEST_F(StartHiddenProcessTest, AnUnquotedProgramPathMayContainBlanks) {
    // Two blanks in the name: a path joined again from split words with one blank between them
    // would not be found.
    ASSERT_TRUE(plat::MakeDirectory(dir_ / "my  tools"));
    std::filesystem::copy_file(dir_ / "prog.exe", dir_ / "my  tools/prog.exe");
    HelperRun run = StartAndAwait(
        [&](const plat::ProcessExitNotice& n) {
            return plat::StartHiddenProcess(
                dir_ / "my  tools/prog " + dir_ / "out.txt" + " 4 \"b c\"", "", n);
        },
        4);
    EXPECT_EQ(run.args, (std::vector<std::string>{"b c"}));
}

TEST_F(StartHiddenProcessTest, FailsWhenItCannotStart) {
    // With the scratch directory as the whole search path, no program installed on the host can
    // match a bare name.
    testing_support::ScopedEnv path("PATH", dir_.path().c_str());
    WriteText(dir_ / "plain.txt", "not a program");
    // The last case names a program that does exist, so its failure has to come from the working
    // directory.
    struct Case {
        const char* label;
        std::string command;
        std::string directory;
    } cases[] = {
        {"empty command line", "", ""},
        {"no such program", "flashmoor-no-such-program -x", ""},
        {"no such path", dir_ / "missing" + " x", ""},
        {"not executable", dir_ / "plain.txt", ""},
        {"a directory", dir_ / "work", ""},
        {"no such working directory", dir_ / "prog out 0", dir_ / "missing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_FALSE(plat::StartHiddenProcess(c.command, c.directory));
    }
}

}  // namespace
