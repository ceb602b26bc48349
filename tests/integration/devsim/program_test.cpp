// SPDX-License-Identifier: Apache-2.0
// The flashmoor-devsim program: runs until SIGTERM and leaves its journal in the file given.

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <sstream>

#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace testsupport;

// Looks in the directory named by the environment variable, or in the current one when it is
// unset.
std::string DevsimPath() {
    const char* bin = std::getenv("FLASHMOOR_BIN");
    return std::string(bin != nullptr ? bin : ".") + "/flashmoor-devsim";
}

// Starts the program with its standard output on a pipe; returns the pid and the pipe's end.
std::pair<pid_t, int> Spawn(const std::vector<std::string>& args) {
    // The read end, out[0], passes to the caller, who has to close it. The write end serves as the
    // child's standard output.
    int out[2];
    if (pipe(out) != 0)
        return {-1, -1};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<char*> argv;
    // The pointers refer to the strings in args, which outlive the call.
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawn returns the error instead of setting errno, and may leave pid undefined on
    // failure, hence the explicit -1.
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    // Without this the parent would hold the pipe open itself, and a child that died early would
    // show as a timeout instead of an end of file.
    close(out[1]);
    return {pid, out[0]};
}

TEST(Program, ServesUntilTerminatedAndWritesItsJournal) {
    TempDir dir;
    const std::string journalPath = (dir.path() / "journal.jsonl").string();
    auto [pid, out] = Spawn({DevsimPath(), "--address", "127.0.0.3", "--storage",
                             (dir.path() / "flash").string(), "--journal", journalPath,
                             "--page-style", "script", "--firmware-version", "4.1.0.9"});
    ASSERT_GT(pid, 0);
    pollfd p{out, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 30000), 1);  // a generous bound for a loaded machine
    char line[256] = {};
    ASSERT_GT(read(out, line, sizeof line - 1), 0);
    close(out);
    EXPECT_STREQ(line, "flashmoor-devsim: web 127.0.0.3:80, ftp 127.0.0.3:21, firmware 4.1.0.9\n");

    const auto r = Curl({"--user", "admin:tulipcat", "http://127.0.0.3/doc/home.htm"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("st_sw_ver = \"4.1.0.9\""), std::string::npos);

    kill(pid, SIGTERM);
    EXPECT_EQ(WaitForExit(pid), 0);

    std::istringstream lines(ReadFile(journalPath));
    std::vector<std::string> events;
    for (std::string text; std::getline(lines, text);) {
        events.push_back(nlohmann::json::parse(text)["event"].get<std::string>());
    }
    EXPECT_EQ(events, (std::vector<std::string>{"start", "http_request", "stop"}));
}

TEST(Program, RefusesToStartWithoutAnAddress) {
    TempDir dir;
    const auto r = RunProcess({DevsimPath(), "--storage", dir.str()});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("the device address is required"), std::string::npos);
    EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << "nothing made before the check";
}

}  // namespace
