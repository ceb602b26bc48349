// SPDX-License-Identifier: Apache-2.0
// The status page in each layout, read by the tool's rules.

#include "devsim/status_page.h"

#include <gtest/gtest.h>

#include "tests/support/status_reader.h"

namespace {

using devsim::Config;
using devsim::LongPage;
using devsim::PageStyle;

struct PageCase {
    const char* name;
    PageStyle style;
    bool newFirmware;
    bool firmware0809;
};

class StatusPageStyles : public ::testing::TestWithParam<PageCase> {};

TEST_P(StatusPageStyles, ToolFindsMacVersionAndCustomerVersion) {
    Config config;
    config.address = "192.168.1.254";
    config.pageStyle = GetParam().style;
    const std::string body = devsim::StatusPageBody(config, "4.1.0.14", "C1");
    const std::string answer = devsim::HttpAnswer(200, "OK", body);

    const auto r = testsupport::ReadStatusAnswer(answer);
    EXPECT_FALSE(r.missing);
    EXPECT_FALSE(r.refused);
    EXPECT_EQ(r.newFirmware, GetParam().newFirmware);
    EXPECT_EQ(r.firmware0809, GetParam().firmware0809);
    EXPECT_EQ(r.mac, "0E:AF:C4:5E:A7:C3");
    EXPECT_EQ(r.mac.substr(0, 8), devsim::kDefaultMakerPrefix);
    EXPECT_TRUE(r.versionFound);
    EXPECT_EQ(r.version, "4.1.0.14");
    EXPECT_TRUE(r.customerFound);
    EXPECT_EQ(r.customer, "C1");
}

TEST_P(StatusPageStyles, WithoutCustomerVersionTheMarkerIsAbsent) {
    Config config;
    config.address = "192.168.1.254";
    config.pageStyle = GetParam().style;
    const std::string body = devsim::StatusPageBody(config, "USB_080902_REL9", "");
    EXPECT_EQ(body.find("st_customer_sw_ver"), std::string::npos);
    const auto r = testsupport::ReadStatusAnswer(body);
    EXPECT_EQ(r.version, "USB_080902_REL9");
    EXPECT_FALSE(r.customerFound);
}

TEST_P(StatusPageStyles, MacFaultsFailTheMakerCheck) {
    Config config;
    config.address = "192.168.1.254";
    config.pageStyle = GetParam().style;
    config.makerPrefix = "0A:BC:DE";  // letters, so that letter case matters
    config.faults.foreignMac = true;
    auto r = testsupport::ReadStatusAnswer(devsim::StatusPageBody(config, "X1", ""));
    EXPECT_NE(r.mac.substr(0, 8), config.makerPrefix);
    EXPECT_EQ(r.mac.size(), 17u);

    config.faults.foreignMac = false;
    config.faults.lowercaseMac = true;
    r = testsupport::ReadStatusAnswer(devsim::StatusPageBody(config, "X1", ""));
    EXPECT_EQ(r.mac, "0a:bc:de:5e:a7:c3");
}

TEST_P(StatusPageStyles, LongPagePutsTheMarkersInsideOrBeyondTheReadLimit) {
    Config config;
    config.address = "192.168.1.254";
    config.pageStyle = GetParam().style;
    config.faults.longPage = LongPage::kTail;
    std::string answer = devsim::HttpAnswer(200, "OK", devsim::StatusPageBody(config, "X1", ""));
    EXPECT_GT(answer.size(), devsim::kToolReadLimit);
    auto r = testsupport::ReadStatusAnswer(answer);
    EXPECT_EQ(r.mac, devsim::LanMac(config));
    EXPECT_EQ(r.version, "X1");

    config.faults.longPage = LongPage::kHead;
    answer = devsim::HttpAnswer(200, "OK", devsim::StatusPageBody(config, "X1", ""));
    EXPECT_GT(answer.size(), devsim::kToolReadLimit);
    r = testsupport::ReadStatusAnswer(answer);
    EXPECT_EQ(r.mac, "");
    EXPECT_FALSE(r.versionFound);
    // The whole page is still there for a client that reads it all.
    EXPECT_EQ(testsupport::ReadStatusAnswer(answer.substr(answer.size() - 3000)).version, "X1");
}

INSTANTIATE_TEST_SUITE_P(Layouts, StatusPageStyles,
                         ::testing::Values(PageCase{"script", PageStyle::kScript, true, true},
                                           PageCase{"table0809", PageStyle::kTable0809, false,
                                                    true},
                                           PageCase{"old", PageStyle::kTableOld, false, false}),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
