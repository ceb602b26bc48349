// SPDX-License-Identifier: Apache-2.0
// The POSIX backend's answers to the system queries: the language from the locale, the
// configured Windows version, debugger output to the file the launcher names.
#include "platform/system.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/posix/registry_source.h"
#include "platform/posix/settings.h"
#include "tests/support/posix_support.h"

namespace {

using testing_support::ScopedEnv;

TEST(SystemDefaultLanguage, FollowsTheMessageLocale) {
    struct Case {
        const char* all;
        const char* messages;
        const char* lang;
        std::uint16_t id;
    } cases[] = {
        {"zh_TW.UTF-8", nullptr, nullptr, 0x0404},
        {nullptr, "zh_HK.Big5-HKSCS", nullptr, 0x0C04},
        {nullptr, nullptr, "zh_CN.GB2312", 0x0804},
        {nullptr, nullptr, "zh_SG", 0x1004},
        {nullptr, nullptr, "fi_FI.UTF-8", 0x040B},
        {nullptr, nullptr, "fr_FR@euro", 0x040C},
        {nullptr, nullptr, "fr_CA.UTF-8", 0x040C},
        {nullptr, nullptr, "FR", 0x040C},
        {nullptr, nullptr, "de_DE.UTF-8", 0x0409},
        {nullptr, nullptr, "zh", 0x0409},
        {nullptr, nullptr, "zh_MO.UTF-8", 0x0409},
        {nullptr, nullptr, "C", 0x0409},
        {nullptr, nullptr, nullptr, 0x0409},
        {"en_US.UTF-8", "fr_FR", "zh_TW", 0x0409},  // LC_ALL first
        {"", "fi_FI", "zh_TW", 0x040B},             // an empty one counts as unset
        {nullptr, "", "zh_TW.UTF-8", 0x0404},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.all ? c.all : "-") + " " + (c.messages ? c.messages : "-") +
                     " " + (c.lang ? c.lang : "-"));
        ScopedEnv all("LC_ALL", c.all);
        ScopedEnv messages("LC_MESSAGES", c.messages);
        ScopedEnv lang("LANG", c.lang);
        EXPECT_EQ(plat::SystemDefaultLanguage(), c.id);
    }
}

TEST(QueryOsVersion, ReportsTheConfiguredVersionWindowsXpByDefault) {
    plat::OsVersion version;
    ASSERT_TRUE(plat::QueryOsVersion(version));
    EXPECT_TRUE(version.ntFamily);
    EXPECT_EQ(version.major, 5u);
    EXPECT_EQ(version.minor, 1u);

    plat::OsVersion saved = plat::posix::CurrentSettings().osVersion;
    plat::posix::CurrentSettings().osVersion = {false, 4, 90};
    ASSERT_TRUE(plat::QueryOsVersion(version));
    EXPECT_FALSE(version.ntFamily);
    EXPECT_EQ(version.minor, 90u);
    plat::posix::CurrentSettings().osVersion = saved;
}

TEST(DebuggerOutput, AppendsToTheNamedFileOnly) {
    testing_support::TempDir dir;
    std::string saved = plat::posix::CurrentSettings().debugOutputFile;
    plat::posix::CurrentSettings().debugOutputFile.clear();
    plat::DebuggerOutput("nowhere\n");
    plat::posix::CurrentSettings().debugOutputFile = dir / "debug.txt";
    testing_support::WriteText(dir / "debug.txt", "old\n");
    plat::DebuggerOutput("Tool: one\n\r");
    plat::DebuggerOutput("Tool: two\n\r");
    EXPECT_EQ(testing_support::ReadText(dir / "debug.txt"), "old\nTool: one\n\rTool: two\n\r");
    plat::posix::CurrentSettings().debugOutputFile = saved;
}

}  // namespace

namespace {

// The computer's own name resolves as on Windows: the addresses that lead out first, whatever
// order the kernel keeps its interfaces in (a veth pair's peer, made first, comes first there).
TEST(OwnAddresses, ThoseWithADefaultRouteComeFirst) {
    using plat::posix::InterfaceAddress;
    constexpr std::uint32_t kLo = 0x7F000001u, kDevice = 0xC0A801FEu, kPc = 0xC0A8010Bu,
                            kPc2 = 0xC0A8010Cu, kOther = 0x0A000005u;
    const std::map<std::string, std::string> viaPc0{{"pc0", "192.168.1.254"}};
    struct Case {
        const char* name;
        std::vector<InterfaceAddress> configured;
        std::map<std::string, std::string> gateways;
        std::vector<std::uint32_t> expected;
    } cases[] = {
        {"the routed interface listed last",
         {{"lo", kLo, true}, {"dev0", kDevice, false}, {"pc0", kPc, false}},
         viaPc0,
         {kPc, kDevice}},
        {"several addresses of the routed interface keep their order",
         {{"eth1", kOther, false}, {"pc0", kPc, false}, {"pc0", kPc2, false}},
         viaPc0,
         {kPc, kPc2, kOther}},
        {"no default route: the kernel's order",
         {{"dev0", kDevice, false}, {"pc0", kPc, false}},
         {},
         {kDevice, kPc}},
        {"loopback only when nothing else is configured", {{"lo", kLo, true}}, {}, {kLo}},
        {"nothing configured", {}, {}, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(plat::posix::OwnAddressesInWindowsOrder(c.configured, c.gateways), c.expected)
            << c.name;
    }
}

}  // namespace
