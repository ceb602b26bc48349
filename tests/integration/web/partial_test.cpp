// SPDX-License-Identifier: Apache-2.0
// Status page answers that are not read whole, from the simulated device's fault schedule: a
// Content-Length longer than what the device sends on a connection it keeps open, an answer that
// trickles in, one that floods without end, and markers past the bytes the reader keeps. Each is
// examined once (when the watchdog expires, or when the kept bytes are full); a page read in part
// is refused as a foreign device is, and the trace tells which of the two it was. Also: a run
// whose device shows no version shows no earlier run's version either.
#include "app/controller.h"
#include "tests/support/web_fixture.h"
#include "web/status_page.h"

namespace {

using webtest::WebTest;

constexpr char kSameVersion[] = "Firmware version are the same !";
constexpr char kQuestion[] = "Can not get current version . Would you continue upgrade process ?";

// The operator of the other web tests, who answers No to a question.
class DecliningOperator : public plat::posix::Agent {
  public:
    explicit DecliningOperator(apptest::DialogOperator& inner) : inner_(inner) {}
    void BoxOpened(plat::posix::MessageBoxInfo& box) override {
        inner_.BoxOpened(box);
        if (box.style.buttons == plat::BoxButtons::YesNo) {
            box.answer = plat::kIdNo;
            inner_.boxes.back().answer = plat::kIdNo;
        }
    }
    bool Idle() override { return inner_.Idle(); }
    std::chrono::steady_clock::time_point NextWake() override { return inner_.NextWake(); }

  private:
    apptest::DialogOperator& inner_;
};

class PartialPages : public WebTest {
  protected:
    void SetUp() override {
        WebTest::SetUp();
        plat::posix::SetAgent(&decliner_);
    }
    devsim::DeviceSim& StartWith(const std::string& schedule,
                                 devsim::LongPage longPage = devsim::LongPage::kOff,
                                 bool foreignMac = false) {
        devsim::Config config = BaseConfig();
        std::string error;
        EXPECT_TRUE(devsim::ParseSchedule(schedule, config.schedule, error)) << error;
        config.faults.longPage = longPage;
        config.faults.foreignMac = foreignMac;
        return StartDevice(config);
    }
    bool TracedStart(const std::string& prefix) const {
        for (const std::string& line : Trace()) {
            if (line.starts_with(prefix)) {
                return true;
            }
        }
        return false;
    }
    DecliningOperator decliner_{operator_};
};

TEST_F(PartialPages, APageReadInPartIsExaminedOnceAndToldApart) {
    struct Case {
        const char* name;
        const char* schedule;
        devsim::LongPage longPage;
        bool foreignMac;
        bool refused;          // the Protection Error box
        const char* notWhole;  // the trace that says how the page was cut; nullptr: read whole
    };
    const Case cases[] = {
        // The whole page came; only its length said more. Examined when the watchdog expires.
        {"overstated length, connection kept", "/doc/home.htm overstate 400\n",
         devsim::LongPage::kOff, false, false, "status page answer not read whole: "},
        {"a page that trickles", "/doc/home.htm trickle 40 1000\n", devsim::LongPage::kOff, false,
         true, "status page answer not read whole: "},
        {"a flood", "/doc/home.htm flood\n", devsim::LongPage::kOff, false, true,
         "status page answer not read whole: the 16000 bytes kept are full"},
        {"markers past the kept bytes", "", devsim::LongPage::kHead, false, true,
         "status page answer not read whole: the 16000 bytes kept are full"},
        {"a whole page with a foreign MAC", "", devsim::LongPage::kOff, true, true, nullptr},
    };
    RunMainDialog([&](plat::Window) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            StartWith(c.schedule, c.longPage, c.foreignMac);
            operator_.boxes.clear();
            PROC_PROF.FirmwareSent = 0;
            PROC_PROF.VersionUnknown = 0;
            PROC_PROF.CheckTimes = 21;
            PROC_PROF.UpgradeVersion = 102;  // the device's own: the decision ends the run
            PROC_PROF.CompleteFirmwareVersion.clear();
            ClearTrace();
            ReadDevice();
            // One answer examined, on the first connection: no retry.
            const auto trace = Trace();
            EXPECT_EQ(
                std::count_if(trace.begin(), trace.end(),
                              [](const std::string& l) { return l.starts_with("CuPort = "); }),
                1);
            const auto boxes = WebBoxes();
            EXPECT_EQ(LastStatusPageReadWhole(), c.notWhole == nullptr);
            if (c.notWhole != nullptr) {
                EXPECT_TRUE(TracedStart(c.notWhole));
            } else {
                EXPECT_FALSE(TracedStart("status page answer not read whole"));
            }
            if (c.refused) {
                ASSERT_EQ(boxes.size(), 1u);
                EXPECT_EQ(boxes[0].caption, "Protection Error");
                EXPECT_EQ(TracedStart("status page not read whole: no MAC address"),
                          c.notWhole != nullptr);
            } else {
                EXPECT_TRUE(boxes.empty());
                EXPECT_EQ(PROC_PROF.VersionUnknown, 0u);
                EXPECT_EQ(PROC_PROF.CompleteFirmwareVersion, "USB_080902_REL9");
                ASSERT_FALSE(operator_.boxes.empty());
                EXPECT_EQ(operator_.boxes.back().text, kSameVersion);
            }
        }
    });
    // The flood ended with the reader's close, well before its own bound.
    EXPECT_EQ(PROC_PROF.Run_State, run_state::kIdle);
}

// After the reboot, a device whose page announces more than it sends still confirms the upgrade
// on the first reading, instead of being retried until it counts as silent.
TEST_F(PartialPages, AfterTheRebootAnOverstatedPageConfirmsTheUpgrade) {
    PROC_PROF.WebPortCounter = 400;
    devsim::Config config = BaseConfig();
    config.firmwareVersion = "USB_080902_REL9PB";
    std::string error;
    ASSERT_TRUE(devsim::ParseSchedule("/doc/home.htm:1+ overstate 1000\n", config.schedule, error));
    StartDevice(config);
    RunMainDialog([&](plat::Window) {
        PROC_PROF.FirmwareSent = 1;
        PROC_PROF.UpgradeVerified = 0;
        PROC_PROF.UpgradeFirmwareVersion = "080902_REL9PB";
        PROC_PROF.UpgradeProcess = 226;  // the report follows the check at once
        PROC_PROF.CheckTimes = 23;       // a retry or two at most, whatever the reader does
        ClearTrace();
        ReadDevice();
        EXPECT_EQ(PROC_PROF.UpgradeVerified, 1u);
        EXPECT_TRUE(Traced("Upgrade Complete"));
        const auto texts = operator_.BoxTexts();
        EXPECT_NE(std::find(texts.begin(), texts.end(), "Upgrade Firmware Successfully !"),
                  texts.end());
        EXPECT_TRUE(WebBoxes().empty());
    });
}

// A run whose device shows no version starts from nothing: neither the version text nor the shown
// version of an earlier run stands in for it.
TEST_F(PartialPages, ARunWithoutAVersionShowsNoEarlierRunsVersion) {
    PROC_PROF.WebPortCounter = 450;
    devsim::Config config = BaseConfig();
    config.faults.status404 = true;
    StartDevice(config);
    RunMainDialog([&](plat::Window) {
        // What an earlier run of the program found.
        PROC_PROF.CompleteFirmwareVersion = "USB_080902_REL9PB";
        PROC_PROF.CurrentFirmwareText = "80902_REL9PB";
        PROC_PROF.CutomerVersion = "C1";
        PROC_PROF.DeviceMac = "0E:AF:C4:00:00:01";
        PROC_PROF.FirmwareSent = 0;
        PROC_PROF.VersionUnknown = 0;
        PROC_PROF.CheckTimes = 21;
        PROC_PROF.Run_State = run_state::GetMAC;
        ClearTrace();
        StartDeviceReading();
        ASSERT_TRUE(apptest::WaitFor([&] { return Traced("Delete File Complete"); }));
        EXPECT_TRUE(Traced("WEB Page do not found"));
        const auto texts = operator_.BoxTexts();
        EXPECT_NE(std::find(texts.begin(), texts.end(), kQuestion), texts.end());
        EXPECT_EQ(PROC_PROF.CompleteFirmwareVersion, "");
        EXPECT_EQ(PROC_PROF.CutomerVersion, "");
        EXPECT_EQ(PROC_PROF.DeviceMac, "");
        EXPECT_EQ(StatusText().find("80902_REL9PB"), std::string::npos) << StatusText();
    });
}

}  // namespace
