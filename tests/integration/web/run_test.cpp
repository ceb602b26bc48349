// SPDX-License-Identifier: Apache-2.0
// Whole upgrade runs against the simulated device, from the Upgrade press to the run's end: the
// package is unpacked by a stand-in extractor, the device is read, the firmware stored over FTP,
// the device rebooted and read again. One run with every web answer cut into pieces, one where
// the device comes back with another version than the one stored.
#include <filesystem>
#include <string>

#include "tests/support/firmware_tree.h"
#include "tests/support/web_fixture.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr char kSuccess[] = "Upgrade Firmware Successfully !";
constexpr char kCompareError[] = "Firmware version compare happen error !";

class WholeRun : public webtest::WebTest {
  protected:
    void SetUp() override {
        WebTest::SetUp();
        // The local ports go on from the earlier case, as within one program run: a port that a
        // closed connection of that case still holds is not bound again.
        PROC_PROF.WebPortCounter = ports_.web;
        PROC_PROF.CtrlPortCounter = ports_.ctrl;
        PROC_PROF.DataPortCounter = ports_.data;
        SetParts(PROC_PROF.PCIPOctets, {"127", "0", "0", "1"});
        PROC_PROF.FtpPassword = "tulipcat";
    }
    void TearDown() override {
        ports_ = {PROC_PROF.WebPortCounter, PROC_PROF.CtrlPortCounter, PROC_PROF.DataPortCounter};
        WebTest::TearDown();
    }

    // The package beside the tool: an archive stand-in and an extractor that unpacks the tree.
    void PlacePackage(const std::string& packageName) {
        const fs::path packed = scratch_.path() / "packed";
        testsupport::FirmwareTreeOptions options;
        options.packageName = packageName;
        testsupport::WriteFirmwareTree(packed, options);
        testsupport::WriteFile(home_ / "files", "archive");
        apptest::WriteProgram(home_ / "e5",
                              "#!/bin/sh\ncp -R '" + (packed / "Firmware").string() + "' .\n");
    }

    // Presses Upgrade and waits until the run has ended (the Upgrade button is given back).
    void RunUpgrade(plat::Window dialog) {
        ASSERT_TRUE(plat::posix::PressButton(plat::ControlOf(dialog, main_dlg::kUpgrade)));
        ASSERT_FALSE(plat::IsControlEnabled(PROC_PROF.hUpgradeButton));
        // The bound only keeps a broken run from hanging the test: a run takes two readings
        // with the 11 s wait after the reboot between them, and the FTP exchanges.
        ASSERT_TRUE(plat::posix::RunLoopUntil(
            [] { return plat::IsControlEnabled(PROC_PROF.hUpgradeButton); }, 300s));
    }

    std::vector<std::string> BoxTexts() const { return operator_.BoxTexts(); }

  private:
    struct Ports {
        std::uint16_t web, ctrl, data;
    };
    static inline Ports ports_{100, 100, 100};
};

TEST_F(WholeRun, EveryAnswerInPiecesStillUpgrades) {
    devsim::Config config = BaseConfig();
    config.firmwareVersion = "USB_080902_REL9";
    config.faults.cutAnswers = true;
    // The device's pieces come a fixed 700 ms apart: the web watchdog keeps its whole period, so
    // that the pieces of one page arrive before it would try the reading again.
    plat::posix::CurrentSettings().timerDivisor = 1;
    StartDevice(config);
    PlacePackage("080902_REL9PB");
    RunMainDialog([&](plat::Window dialog) {
        RunUpgrade(dialog);
        EXPECT_EQ(device_->State().firmwareVersion, "USB_080902_REL9PB");
        EXPECT_EQ(BoxTexts(), std::vector<std::string>{kSuccess});
        // Both readings were read whole: the version before (a known path, no question) and the
        // new one after the reboot.
        EXPECT_TRUE(Traced("PROC_PROF,CompleteFirmwareVersion = USB_080902_REL9"));
        EXPECT_TRUE(Traced("UpgradeProcess = 208"));
        EXPECT_TRUE(Traced("PROC_PROF,CompleteFirmwareVersion = USB_080902_REL9PB"));
        EXPECT_FALSE(Traced("CannotGetCurrentVersion"));
        EXPECT_TRUE(Traced("Upgrade Complete"));
        // The device did cut its pages, and the reader waited for the rest at least once.
        std::size_t cutPages = 0;
        for (const auto& e : device_->journal().Entries("http_request")) {
            if (e.value("path", std::string()) == "/doc/home.htm" && e.value("pieces", 0) > 4) {
                ++cutPages;
            }
        }
        EXPECT_GE(cutPages, 2u);
        const auto trace = Trace();
        EXPECT_TRUE(std::any_of(trace.begin(), trace.end(), [](const std::string& line) {
            return line.starts_with("status page answer: ") && line.ends_with(" bytes so far");
        }));
    });
}

TEST_F(WholeRun, ADeviceBackWithAnotherVersionIsACompareError) {
    devsim::Config config = BaseConfig();
    config.firmwareVersion = "USB_080902_REL9";
    config.versionAfterReboot = "USB_080902_REL9_080902_REL9PB-rollback";
    StartDevice(config);
    PlacePackage("080902_REL9PB");
    RunMainDialog([&](plat::Window dialog) {
        RunUpgrade(dialog);
        EXPECT_EQ(device_->State().firmwareVersion, config.versionAfterReboot);
        EXPECT_TRUE(Traced("PROC_PROF.CompleteFirmwareVersion = " + config.versionAfterReboot));
        EXPECT_EQ(BoxTexts(), std::vector<std::string>{kCompareError});
        EXPECT_FALSE(Traced("Upgrade Complete"));
        EXPECT_EQ(PROC_PROF.UpgradeVerified, 0u);
        EXPECT_EQ(PROC_PROF.Run_State, run_state::kIdle);
    });
}

}  // namespace
