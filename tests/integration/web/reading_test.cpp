// SPDX-License-Identifier: Apache-2.0
// The status page reading against the simulated device: the request byte for byte, each page
// style, the customer version present and absent, a page longer than the receive buffer, and
// the missing page answers.
#include "shared/catalogue.h"
#include "tests/support/web_fixture.h"

namespace {

using webtest::WebTest;
using namespace std::chrono_literals;

class Reading : public WebTest {};

TEST_F(Reading, EachPageStyleIsReadFromTheExactRequest) {
    struct Case {
        const char* name;
        devsim::PageStyle style;
        const char* version;
        const char* customer;       // what the page carries ("" none)
        const char* customerAfter;  // CutomerVersion after the reading
        const char* newfirmware;    // trace lines
        const char* firmware0809;
        devsim::LongPage longPage;
    };
    const Case cases[] = {
        {"script style", devsim::PageStyle::kScript, "SCR_1", "C1", "C1", "newfirmware = 1",
         "firmware0809 = 1", devsim::LongPage::kOff},
        // Without a customer version on the page, the earlier one stays.
        {"0809 table", devsim::PageStyle::kTable0809, "USB_080902_REL9", "", "C1",
         "newfirmware = 1", "firmware0809 = 1", devsim::LongPage::kOff},
        {"old table, longer than the receive buffer", devsim::PageStyle::kTableOld, "OLD_2", "",
         "C1", "newfirmware = 0", "firmware0809 = 0", devsim::LongPage::kTail},
    };
    const std::string mac = std::string(MakerPrefix()) + ":5E:A7:C3";
    RunMainDialog([&](plat::Window) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            devsim::Config config = BaseConfig();
            config.pageStyle = c.style;
            config.firmwareVersion = c.version;
            config.customerVersion = c.customer;
            config.faults.longPage = c.longPage;
            StartDevice(config);
            ClearTrace();
            ReadDevice();

            const std::string expected =
                webtest::StatusPageRequest("127.0.0.2", "YWRtaW46dHVsaXBjYXQ=");
            EXPECT_EQ(Requests(), std::vector<std::string>{expected});
            EXPECT_TRUE(Traced("GetMACPacket = " +
                               webtest::AsTraced(expected.substr(0, expected.size() - 24))));
            EXPECT_TRUE(Traced("TmpStr = 127.0.0.2"));
            EXPECT_TRUE(Traced(c.newfirmware));
            EXPECT_TRUE(Traced(c.firmware0809));
            EXPECT_TRUE(Traced("Macaddress = " + mac));
            EXPECT_EQ(PROC_PROF.DeviceMac, mac);
            EXPECT_EQ(PROC_PROF.CompleteFirmwareVersion, c.version);
            EXPECT_TRUE(Traced(std::string("PROC_PROF,CompleteFirmwareVersion = ") + c.version));
            EXPECT_EQ(PROC_PROF.CutomerVersion, c.customerAfter);
            EXPECT_EQ(PROC_PROF.VersionUnknown, 0u);
            EXPECT_TRUE(WebBoxes().empty());
            // The page was read once and the connection closed once, by the reader. (A cut
            // trace line loses its line end, so the next message may share its line.)
            const auto trace = Trace();
            EXPECT_EQ(std::count_if(trace.begin(), trace.end(),
                                    [](const std::string& line) {
                                        return line.find("Shutdown socket in 2") !=
                                               std::string::npos;
                                    }),
                      1);
            ExpectNoCredentialsTraced();
            if (c.longPage != devsim::LongPage::kOff) {
                const auto entries = device_->journal().Entries("http_request");
                ASSERT_EQ(entries.size(), 1u);
                EXPECT_GT(entries[0]["answer_bytes"].get<std::size_t>(), 16000u);
            }
        }
    });
}

TEST_F(Reading, AMissingPageLeavesTheResultsAndTheConnection) {
    struct Case {
        const char* name;
        bool use402;
    };
    for (const Case c : {Case{"404", false}, Case{"402", true}}) {
        SCOPED_TRACE(c.name);
        devsim::Config config = BaseConfig();
        config.faults.status404 = true;
        config.missingPage402 = c.use402;
        StartDevice(config);
        PROC_PROF.DeviceMac = "KEPT MAC";
        PROC_PROF.CompleteFirmwareVersion = "KEPT";
        PROC_PROF.VersionUnknown = 0;
        RunMainDialog([&](plat::Window) {
            ClearTrace();
            ReadDevice();
            EXPECT_TRUE(Traced("WEB Page do not found"));
            EXPECT_EQ(PROC_PROF.VersionUnknown, 1u);
            EXPECT_EQ(PROC_PROF.DeviceMac, "KEPT MAC");
            EXPECT_EQ(PROC_PROF.CompleteFirmwareVersion, "KEPT");
            EXPECT_FALSE(Traced("newfirmware = 0"));
            EXPECT_TRUE(WebBoxes().empty());
            // Left open by the reader; the run's end closes it.
            const auto trace = Trace();
            const auto end = std::find(trace.begin(), trace.end(), "EnableUI in 2");
            EXPECT_EQ(std::count(trace.begin(), end, "Shutdown socket in 2"), 0);
            EXPECT_EQ(std::count(end, trace.end(), "Shutdown socket in 2"), 1);
        });
    }
}

// A reading the device leaves without an answer (the connection closed or reset at once, or held
// open in silence) is not the end: the watchdog tries again, and the next reading is the result.
TEST_F(Reading, AnUnansweredReadingIsTriedAgain) {
    for (const char* act : {"drop", "reset", "silent"}) {
        SCOPED_TRACE(act);
        deviceSchedule_ = std::string("/doc/home.htm:1 ") + act;
        StartDevice(BaseConfig());
        PROC_PROF.CompleteFirmwareVersion = "KEPT";
        RunMainDialog([&](plat::Window) {
            PROC_PROF.CheckTimes = 0;
            ClearTrace();
            ReadDevice();
            EXPECT_EQ(Paths(), (std::vector<std::string>{"/doc/home.htm", "/doc/home.htm"}));
            EXPECT_EQ(device_->journal().Entries("fault").size(), 1u);
            EXPECT_EQ(PROC_PROF.CompleteFirmwareVersion, BaseConfig().firmwareVersion);
            EXPECT_EQ(PROC_PROF.VersionUnknown, 0u);
            EXPECT_TRUE(WebBoxes().empty());
        });
    }
}

}  // namespace
