// SPDX-License-Identifier: Apache-2.0
// Helpers of the application tests: a main dialog opened from its template with an operator
// that acts once the dialog is idle, a home directory of its own with the drive below it, the
// trace read back, and fake programs (the system's "arp", package extractors) that record how
// they were started.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "app/main_dialog.h"
#include "diag/trace.h"
#include "platform/net.h"
#include "platform/posix/model.h"
#include "platform/posix/settings.h"
#include "platform/ui.h"
#include "resources/dialogs.h"
#include "shared/profile.h"
#include "tests/support/core_support.h"

namespace apptest {

namespace fs = std::filesystem;
inline void WriteProgram(const fs::path& path, const std::string& script) {
    testsupport::WriteFile(path, script);
    ::chmod(path.c_str(), 0755);
}

// Puts a fake "arp" first on the search path for the whole test program: it appends its
// arguments to a record file, so no test ever touches the computer's own address table.
class FakeArp : public ::testing::Environment {
  public:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("flashmoor-app-bin-" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        // Each case records into a file of its own, named in the environment the command
        // inherits: a command that an earlier case started (and nobody waits for) may still be
        // on its way and must not count for the next one.
        WriteProgram(dir_ / "arp", "#!/bin/sh\necho \"$*\" >> \"$FLASHMOOR_FAKE_ARP_RECORD\"\n");
        Clear();
        const char* path = std::getenv("PATH");
        const std::string search = dir_.string() + ":" + (path ? path : "/usr/bin:/bin");
        ::setenv("PATH", search.c_str(), 1);
    }
    void TearDown() override { fs::remove_all(dir_); }

    static std::vector<std::string> Calls() {
        std::vector<std::string> calls;
        std::ifstream in(record_);
        for (std::string line; std::getline(in, line);) {
            calls.push_back(line);
        }
        return calls;
    }
    static void Clear() {
        record_ = dir_ / ("arp-" + std::to_string(++cases_) + ".txt");
        ::setenv("FLASHMOOR_FAKE_ARP_RECORD", record_.c_str(), 1);
    }

  private:
    static inline fs::path dir_;
    static inline fs::path record_;
    static inline int cases_ = 0;
};

// Waits, running the dialog loop, until the condition holds. The bound only keeps a broken test
// from hanging; it is generous because the suite runs many programs at once.
inline bool WaitFor(const std::function<bool()>& done) {
    return plat::posix::RunLoopUntil(done, std::chrono::seconds(30));
}

// Answers every message box with its default button and keeps what it showed; runs the test's
// body once, at the dialog's first idle moment, then ends the dialog if the body did not.
class DialogOperator : public plat::posix::Agent {
  public:
    std::function<void(plat::Window)> body;
    std::vector<plat::posix::MessageBoxInfo> boxes;

    void BoxOpened(plat::posix::MessageBoxInfo& box) override {
        box.answered = true;
        box.answer = plat::posix::BoxButtonIds(box.style.buttons).front();
        boxes.push_back(box);
    }
    bool Idle() override {
        if (started_) {
            return false;
        }
        started_ = true;
        plat::Window dialog = plat::posix::TopDialog();
        if (body) {
            body(dialog);
        }
        if (dialog != nullptr && dialog->alive && !dialog->ended) {
            plat::EndModalDialog(dialog, 0);
        }
        return true;
    }
    // The loop wakes often, so that waiting for a file another process writes ends in time.
    std::chrono::steady_clock::time_point NextWake() override {
        return std::chrono::steady_clock::now() + std::chrono::milliseconds(20);
    }
    void Reset() {
        started_ = false;
        boxes.clear();
    }

    std::vector<std::string> BoxTexts() const {
        std::vector<std::string> texts;
        for (const auto& box : boxes) {
            texts.push_back(box.text);
        }
        return texts;
    }

  private:
    bool started_ = false;
};

// A fresh profile with a home directory of its own (the current directory during the test),
// the drive c:\ below it and the debugger output captured.
class AppTest : public ::testing::Test {
  protected:
    AppTest() : trace_(scratch_.path() / "debug.txt") {}

    void SetUp() override {
        ResetProfile();
        plat::SetDialogTemplates(resources::DialogTemplates());
        savedSettings_ = plat::posix::CurrentSettings();
        home_ = scratch_.path() / "home";
        fs::create_directories(home_ / "drive");
        plat::posix::CurrentSettings().driveC = (home_ / "drive").string();
        savedDirectory_ = fs::current_path();
        fs::current_path(home_);
        PROC_PROF.HomeDirectory = home_.string();
        PROC_PROF.AllFirmwareDirectory = (home_ / "Firmware").string();
        PROC_PROF.ArchivePassword = "mixtures:59317460";
        SetParts(PROC_PROF.PCIPOctets, {"192", "168", "1", "11"});
        SetParts(PROC_PROF.DEVICEIPOctets, {"192", "168", "1", "254"});
        plat::posix::SetAgent(&operator_);
        FakeArp::Clear();
    }
    // SetUp for fixtures whose cases talk to a live device: the local ports go on from one case
    // to the next, as in one program start, since a port that an earlier case closed may still
    // be held by the system.
    void SetUpKeepingLocalPorts() {
        const std::uint16_t ctrl = PROC_PROF.CtrlPortCounter;
        const std::uint16_t data = PROC_PROF.DataPortCounter;
        const std::uint16_t web = PROC_PROF.WebPortCounter;
        AppTest::SetUp();
        PROC_PROF.CtrlPortCounter = ctrl;
        PROC_PROF.DataPortCounter = data;
        PROC_PROF.WebPortCounter = web;
    }
    void TearDown() override {
        plat::posix::SetAgent(nullptr);
        ReleaseWebConnection();
        CloseUpgradeLog();
        fs::current_path(savedDirectory_);
        plat::posix::CurrentSettings() = savedSettings_;
    }

    // A web connection that a case left open is released without the pauses of a close, so
    // the next case (which starts from a reset record) finds its local ports free.
    static void ReleaseWebConnection() {
        if (PROC_PROF.WebConnSocket != plat::kInvalidSocket) {
            plat::SocketClose(PROC_PROF.WebConnSocket);
            PROC_PROF.WebConnSocket = plat::kInvalidSocket;
        }
        for (; PROC_PROF.WebLibStarts > 0; --PROC_PROF.WebLibStarts) {
            plat::SocketLibStop();
        }
        PROC_PROF.WebConnOpen = 0;
    }

    static void SetParts(AddressParts& parts, std::initializer_list<const char*> texts) {
        std::size_t i = 0;
        for (const char* t : texts) {
            parts[i++] = t;
        }
    }

    // Opens the main dialog and runs `body` in it once it is idle.
    plat::MsgResult RunMainDialog(std::function<void(plat::Window)> body) {
        operator_.Reset();
        operator_.body = std::move(body);
        return plat::RunModalDialog(resources::kDialogMain, nullptr, MainDlgProc, 0);
    }

    std::vector<std::string> Trace() const { return trace_.Messages(); }
    bool Traced(const std::string& message) const {
        const auto all = Trace();
        return std::find(all.begin(), all.end(), message) != all.end();
    }
    std::size_t TraceCount(const std::string& message) const {
        const auto all = Trace();
        return static_cast<std::size_t>(std::count(all.begin(), all.end(), message));
    }
    void ClearTrace() { trace_.Clear(); }

    // The names in the home directory, apart from the drive and the trace.
    std::set<std::string> HomeEntries() const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(home_)) {
            const std::string name = entry.path().filename().string();
            if (name != "drive") {
                names.insert(name);
            }
        }
        return names;
    }
    std::string Home(const std::string& name = "") const {
        return name.empty() ? home_.string() : (home_ / name).string();
    }

    testsupport::TempDir scratch_;
    coretest::TraceCapture trace_;
    fs::path home_;
    DialogOperator operator_;

  private:
    plat::posix::Settings savedSettings_;
    fs::path savedDirectory_;
};

}  // namespace apptest
