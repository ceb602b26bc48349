// SPDX-License-Identifier: Apache-2.0
// Devices that the reader refuses: a MAC address without the maker prefix as written (lower
// case) and a page whose markers lie beyond the first 16000 bytes.
#include "shared/catalogue.h"
#include "tests/support/web_fixture.h"

namespace {

using webtest::WebTest;
using namespace std::chrono_literals;

class Refusal : public WebTest {};

TEST_F(Refusal, ADeviceWithoutTheMakersPrefixEndsTheRun) {
    struct Case {
        const char* name;
        bool lowercase;
        devsim::LongPage longPage;
        bool macTraced;
    };
    const Case cases[] = {
        {"lower-case MAC", true, devsim::LongPage::kOff, true},
        {"markers beyond 16000 bytes", false, devsim::LongPage::kHead, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        devsim::Config config = BaseConfig();
        config.pageStyle = devsim::PageStyle::kScript;
        config.faults.lowercaseMac = c.lowercase;
        config.faults.longPage = c.longPage;
        StartDevice(config);
        apptest::FakeArp::Clear();
        RunMainDialog([&](plat::Window dialog) {
            PROC_PROF.CompleteFirmwareVersion = "KEPT";
            plat::StartTimer(dialog, timer::kProgressStep, 100000);
            ClearTrace();
            ReadDevice();
            ASSERT_EQ(operator_.boxes.size(), 1u);
            EXPECT_EQ(operator_.boxes[0].text, CatalogueText(msg::kDeviceIdentity));
            EXPECT_EQ(operator_.boxes[0].caption, "Protection Error");
            EXPECT_EQ(operator_.boxes[0].style.icon, plat::BoxIcon::Error);
            EXPECT_TRUE(operator_.boxes[0].style.systemModal);
            EXPECT_NE(StatusText().find(CatalogueText(msg::kDeviceIdentity)), std::string::npos);
            EXPECT_EQ(Traced("Macaddress = " + PROC_PROF.DeviceMac.str()), c.macTraced);
            // Refused before the versions are looked at.
            EXPECT_EQ(PROC_PROF.CompleteFirmwareVersion, "KEPT");
            EXPECT_TRUE(Traced("EnableUI in 0"));
            EXPECT_EQ(PROC_PROF.Run_State, run_state::kIdle);
            ASSERT_TRUE(apptest::WaitFor([] { return !apptest::FakeArp::Calls().empty(); }));
            EXPECT_EQ(apptest::FakeArp::Calls().front(), "-d 127.0.0.2");
        });
    }
}

}  // namespace
