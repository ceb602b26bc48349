// The POSIX backend's answers to the system queries: the language from the locale, the
// configured Windows version, debugger output to the file the launcher names.
#include "platform/system.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/posix/settings.h"
#include "test_support.h"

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
