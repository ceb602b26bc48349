// SPDX-License-Identifier: Apache-2.0
// Hidden processes started without a shell: the command line read as Windows reads it, the
// program looked for with ".exe", the exit code posted to a window.
#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <fcntl.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/system.h"
#include "tests/support/platform_harness.h"

namespace {

using contract::StartAndWaitForPost;
using contract::TempDir;
using contract::WriteText;

struct HelperRun {
    std::string cwd;
    std::string nullStreams;
    std::string session;
    std::string inherited;
    std::vector<std::string> args;
};

HelperRun ReadHelperOutput(const std::string& path) {
    HelperRun run;
    std::string text = contract::ReadText(path);
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    if (lines.size() >= 4) {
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
        const std::filesystem::path helper =
            std::filesystem::path(plat::ExecutableFilePath()).parent_path() /
            FLASHMOOR_ARGV_HELPER_NAME;
        std::filesystem::copy_file(helper, dir_ / "prog.exe");
        std::filesystem::permissions(dir_ / "prog.exe", std::filesystem::perms(0755));
        ASSERT_TRUE(plat::MakeDirectory(dir_ / "work"));
    }

    // Starts the helper with a dialog as the window for its exit notice, waits for the notice,
    // then returns what the helper wrote.
    HelperRun StartAndAwait(const std::function<bool(const plat::ProcessExitNotice&)>& start,
                            unsigned expectedCode) {
        plat::Window window = nullptr;
        auto notice = StartAndWaitForPost(
            [&](plat::Window w) {
                window = w;
                return start({w, plat::kMsgUser + 7});
            },
            plat::kMsgUser + 7, std::chrono::seconds(60));
        EXPECT_TRUE(notice.has_value()) << "no exit notice";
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
    std::string command = std::string("\"").append(dir_ / "prog").append("\" \"");
    command.append(dir_ / "out.txt").append(R"(" 5 "a;b" "two words" plain "quote\"d")");
#if !defined(_WIN32)
    // A descriptor of the tool that would survive the program's start does not reach it.
    const int own = ::open((dir_ / "own.txt").c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(own, 0);
#endif
    HelperRun run = StartAndAwait(
        [&](const plat::ProcessExitNotice& n) {
            return plat::StartHiddenProcess(command, dir_ / "work", n);
        },
        5);
#if !defined(_WIN32)
    ::close(own);
#endif
    EXPECT_EQ(run.cwd, std::filesystem::canonical(dir_ / "work").string());
    EXPECT_EQ(run.nullStreams, "null=111");
    EXPECT_EQ(run.session, "session=1");
    EXPECT_EQ(run.inherited, "inherited=0");
    EXPECT_EQ(run.args, (std::vector<std::string>{"a;b", "two words", "plain", "quote\"d"}));
}

TEST_F(StartHiddenProcessTest, FindsABareNameInTheSearchPathWithExe) {
    contract::ScopedEnv path(
        "PATH",
        (std::string("/nonexistent") + contract::kSearchPathSeparator + dir_.path()).c_str());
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
            const bool started =
                plat::StartHiddenProcess("./prog " + dir_ / "out.txt" + " 3", "work", n);
            EXPECT_TRUE(plat::ChangeDirectory(before));
            return started;
        },
        3);
    EXPECT_EQ(run.cwd, std::filesystem::canonical(dir_ / "work").string());
}

TEST_F(StartHiddenProcessTest, AnUnquotedProgramPathMayContainBlanks) {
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

// Started from its words, the program receives each of them unchanged: blanks, quotes and
// backslashes in its path and its arguments included (on Windows through a command line that its
// C runtime splits again). A program that does not carry the secret-word marker gets the secret
// word in its place.
TEST_F(StartHiddenProcessTest, AProgramStartedFromItsWordsReceivesThemUnchanged) {
    ASSERT_TRUE(plat::MakeDirectory(dir_ / "my tools"));
    std::filesystem::copy_file(dir_ / "prog.exe", dir_ / "my tools/prog.exe");
    const std::vector<std::string> arguments = {
        "two words", "tail\\", "two words\\", "q\\\"x", "a\"b",      "\"quoted\"",
        "",          "\\\\\"", "-gpass word", "x",      "semi;colon"};
    std::vector<std::string> words = {dir_ / "my tools/prog", dir_ / "out.txt", "6"};
    words.insert(words.end(), arguments.begin(), arguments.end());
    HelperRun run = StartAndAwait(
        [&](const plat::ProcessExitNotice& n) {
            return plat::StartHiddenProgram(words, dir_ / "work", n, 11);
        },
        6);
    EXPECT_EQ(run.cwd, std::filesystem::canonical(dir_ / "work").string());
    EXPECT_EQ(run.args, arguments);
}

TEST_F(StartHiddenProcessTest, FailsWhenItCannotStart) {
    contract::ScopedEnv path("PATH", dir_.path().c_str());
    WriteText(dir_ / "plain.txt", "not a program");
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
    EXPECT_FALSE(plat::StartHiddenProgram({}, ""));
    EXPECT_FALSE(plat::StartHiddenProgram({dir_ / "missing", "x"}, ""));
    EXPECT_FALSE(plat::StartHiddenProgram({dir_ / "prog", "x"}, dir_ / "missing"));
}

}  // namespace
