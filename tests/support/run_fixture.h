// SPDX-License-Identifier: Apache-2.0
// Whole upgrade runs inside the main dialog, in a network namespace of the test's own: a real
// package (garbled archive and our extractor) in the home directory, the device simulator at
// 127.1.1.2 (ports 80 and 21), this computer at 127.1.1.1. The device's firmware
// USB_080902_REL9 and the package 080902_REL9P take the path with the web interlude of the
// "cd TMP" step and the removal pass after the version check, so a run passes every state.
//
// Fixed pauses and window timers are shortened alike (the design's periods divided by
// kTimerDivisor); the tests wait for the run's end, never for a guessed time.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/run_end.h"
#include "arj/package.h"
#include "devsim/device_sim.h"
#include "devsim/journal.h"
#include "platform/posix/settings.h"
#include "platform/ui.h"
#include "shared/catalogue.h"
#include "tests/support/app_support.h"
#include "tests/support/firmware_tree.h"

namespace runtest {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

inline constexpr const char* kDeviceAddress = "127.1.1.2";
inline constexpr const char* kDeviceVersion = "USB_080902_REL9";
inline constexpr const char* kPackageName = "080902_REL9P";
// The sanitizers slow both the tool and the device several times over; their builds keep
// more of each period, so that the shortest watchdogs still outlast a prompt answer.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr unsigned kTimerDivisor = 2;
#else
inline constexpr unsigned kTimerDivisor = 4;
#endif

// The script of the test package: a small file before the image, so that a store that stalls
// is bounded by the ordinary store watchdog rather than the image's.
inline std::string TestScript() {
    return "Firmware upgrade script\r\nPackage 080902_REL9P\r\ncd TMP\r\nput small.bin\r\n"
           "put vxWorks.z\r\ncd doc\r\ndel update.htm\r\nbye\r\n";
}

// Answers question boxes with No (a run that cannot read the device is not carried on blindly)
// and every other box with its default button; keeps what each box showed. Runs `onDialog`
// once for each dialog that comes to the top, at its first idle moment.
class RunOperator : public plat::posix::Agent {
  public:
    std::function<void(plat::Window)> onDialog;
    std::vector<plat::posix::MessageBoxInfo> boxes;

    void BoxOpened(plat::posix::MessageBoxInfo& box) override {
        box.answered = true;
        box.answer = box.style.buttons == plat::BoxButtons::YesNo
                         ? plat::kIdNo
                         : plat::posix::BoxButtonIds(box.style.buttons).front();
        boxes.push_back(box);
    }
    bool Idle() override {
        plat::Window top = plat::posix::TopDialog();
        if (top == nullptr || !seen_.insert(top).second) {
            return false;
        }
        if (onDialog) {
            onDialog(top);
        }
        if (top->alive && !top->ended) {
            plat::EndModalDialog(top, 0);
        }
        return true;
    }
    std::chrono::steady_clock::time_point NextWake() override {
        return std::chrono::steady_clock::now() + std::chrono::milliseconds(20);
    }
    std::vector<std::string> BoxTexts() const {
        std::vector<std::string> texts;
        for (const auto& box : boxes) texts.push_back(box.text);
        return texts;
    }

  private:
    std::set<plat::Window> seen_;
};

class RunTest : public apptest::AppTest {
  protected:
    void SetUp() override {
        SetUpKeepingLocalPorts();
        SetParts(PROC_PROF.PCIPOctets, {"127", "1", "1", "1"});
        SetParts(PROC_PROF.DEVICEIPOctets, {"127", "1", "1", "2"});
        PROC_PROF.WebUserName = "admin";
        PROC_PROF.WebPassword = "tulipcat";
        PROC_PROF.FtpPassword = "tulipcat";
        auto& settings = plat::posix::CurrentSettings();
        settings.pauseDivisor = 100;
        settings.timerDivisor = kTimerDivisor;
        plat::posix::SetAgent(&op_);
        const char* bin = std::getenv("FLASHMOOR_BIN");
        ASSERT_NE(bin, nullptr);
        extractor_ = fs::path(bin) / "arj32";
    }
    void TearDown() override {
        plat::posix::SetAgent(nullptr);
        device_.reset();
        AppTest::TearDown();  // restores the settings
    }

    // The package at rest in the home directory, as the builder ships it.
    void PutPackage(const std::string& password = std::string(pkg::kDefaultPassword)) {
        const fs::path tree = scratch_.path() / "tree";
        fs::remove_all(tree);
        testsupport::FirmwareTreeOptions options;
        options.packageName = kPackageName;
        const fs::path package = testsupport::WriteFirmwareTree(tree, options);
        testsupport::WriteTreeFile(package / "allftp.txt", TestScript());
        testsupport::WriteTreeFile(package / "small.bin", testsupport::PatternBytes(3000, 5));
        pkg::Options build;
        build.password = password;
        build.extractor = extractor_;
        pkg::BuildPackage(tree, home_, build);
    }

    // A fresh device (its flash empty, at kDeviceVersion) with the given faults.
    devsim::DeviceSim& StartDevice(const devsim::Faults& faults = {},
                                   const std::string& webPassword = "tulipcat") {
        device_.reset();
        devsim::Config config;
        config.address = kDeviceAddress;
        config.storageDir = (scratch_.path() / ("flash" + std::to_string(++devices_))).string();
        config.firmwareVersion = kDeviceVersion;
        config.webPassword = webPassword;
        config.rebootTime = 200ms;
        config.faults = faults;
        std::string error;
        EXPECT_TRUE(devsim::ParseSchedule(deviceSchedule_, config.schedule, error)) << error;
        // Each answer after a short pause: the tool's accept of a data connection runs on a
        // thread of its own, and the FTP client does not yet make sure that it has taken the
        // connection before the device's "150" is acted on; without the pause a run can fail
        // there by chance ("Send Error Code = 10038").
        if (config.faults.replyDelay.count() == 0) {
            config.faults.replyDelay = 30ms;
        }
        // The device's ports are free again once the old device has stopped, but a program
        // the tool starts at a run's end ("arp") holds copies of every descriptor until it
        // has started; the bind is retried while that lasts.
        for (int attempt = 1;; ++attempt) {
            device_ = std::make_unique<devsim::DeviceSim>(config);
            try {
                device_->Start();
                return *device_;
            } catch (const std::runtime_error&) {
                if (attempt == 50) {
                    throw;
                }
            }
            plat::posix::RunLoopUntil([] { return false; }, 100ms);
        }
    }

    // Opens the main dialog and runs `body` in it once it is idle.
    void RunMainDialog(const std::function<void(plat::Window)>& body) {
        op_.onDialog = [&body](plat::Window dialog) {
            if (dialog->templateId == resources::kDialogMain) {
                body(dialog);
            }
        };
        plat::RunModalDialog(resources::kDialogMain, nullptr, MainDlgProc, 0);
    }

    // The dialog is idle: no run, nothing open, both buttons usable.
    static bool DialogIdle() {
        return PROC_PROF.Run_State == run_state::kIdle && PROC_PROF.ReadinessPending == 0 &&
               PROC_PROF.hUpgradeButton != nullptr &&
               plat::IsControlEnabled(PROC_PROF.hUpgradeButton) &&
               plat::IsControlEnabled(PROC_PROF.hCloseButton) &&
               PROC_PROF.WebConnSocket == plat::kInvalidSocket &&
               PROC_PROF.CtrlSocket == plat::kInvalidSocket;
    }

    // Presses Upgrade and waits (running the dialog) until the run has ended, at most `bound`
    // (the design's waits, shortened, plus slack). False when the run had not ended by then.
    bool RunToEnd(plat::Window dialog, std::chrono::milliseconds bound) {
        const std::size_t before = op_.boxes.size();
        if (!plat::posix::PressButton(plat::ControlOf(dialog, main_dlg::kUpgrade))) {
            return false;
        }
        const bool ended = plat::posix::RunLoopUntil(DialogIdle, bound);
        runBoxes_.assign(op_.boxes.begin() + static_cast<std::ptrdiff_t>(before), op_.boxes.end());
        return ended;
    }

    // The boxes of the last run.
    std::vector<std::string> RunBoxTexts() const {
        std::vector<std::string> texts;
        for (const auto& box : runBoxes_) texts.push_back(box.text);
        return texts;
    }
    bool RunReportedSuccess() const {
        const std::string success = CatalogueText(msg::kUpgradeSucceeded);
        return std::any_of(runBoxes_.begin(), runBoxes_.end(),
                           [&](const auto& box) { return box.text == success; });
    }

    // Between runs the package rests under its stored names and nothing is unpacked.
    std::set<std::string> AtRest() const { return {"files", "e5"}; }

    static std::string StatusText() { return plat::GetText(PROC_PROF.hStatusBox, 16000); }
    static std::string LastStatusLine() {
        std::string text = StatusText();
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        const std::size_t cut = text.rfind('\n');
        return cut == std::string::npos ? text : text.substr(cut + 1);
    }

    // The last trace lines, for the message of a failed check.
    std::string TraceTail(std::size_t lines = 60) const {
        const auto all = Trace();
        std::string out;
        for (std::size_t i = all.size() > lines ? all.size() - lines : 0; i < all.size(); ++i) {
            out += "\n  " + all[i];
        }
        return out;
    }

    // The device's last journal entries, for the message of a failed check.
    std::string JournalTail(std::size_t entries = 30) const {
        if (device_ == nullptr) {
            return {};
        }
        const auto all = device_->journal().Entries();
        std::string out;
        for (std::size_t i = all.size() > entries ? all.size() - entries : 0; i < all.size(); ++i) {
            out += "\n  " + all[i].dump();
        }
        return out;
    }

    // A design period shortened as the timers are.
    static std::chrono::milliseconds Scaled(std::chrono::milliseconds designWait) {
        return designWait / kTimerDivisor;
    }

    // A whole run against a healthy device: the success report, and the dialog idle again.
    void ExpectRunSucceeds(plat::Window dialog) {
        StartDevice();
        ClearTrace();
        ASSERT_TRUE(RunToEnd(dialog, Scaled(300s) + 60s)) << StatusText() << TraceTail();
        EXPECT_TRUE(RunReportedSuccess()) << ::testing::PrintToString(RunBoxTexts()) << StatusText()
                                          << TraceTail() << JournalTail();
        EXPECT_EQ(device_->State().firmwareVersion, testsupport::DeviceVersionFor(kPackageName));
        EXPECT_EQ(HomeEntries(), AtRest());
    }

    RunOperator op_;
    std::unique_ptr<devsim::DeviceSim> device_;
    fs::path extractor_;
    std::vector<plat::posix::MessageBoxInfo> runBoxes_;
    int devices_ = 0;
    std::string deviceSchedule_;  // the fault schedule of the devices StartDevice starts
};

}  // namespace runtest
