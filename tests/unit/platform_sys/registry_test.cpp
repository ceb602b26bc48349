/*
 * Checks the POSIX registry lookups against .reg fixture files: opening keys, listing subkeys,
 * reading values, and choosing where the data comes from. The RegistryTest cases share one
 * process-wide source, which the fixture loads from net5.reg before a test and resets afterwards,
 * so a test may replace it without disturbing the next. Names and values are copied into output
 * parameters under a size limit given by the caller, and a result that does not fit counts as a
 * failure, not as a shortened answer.
 */
#include "platform/registry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/posix/registry_source.h"
#include "platform/posix/settings.h"
#include "test_support.h"

namespace {

using namespace std::string_literals;
using Bytes = std::vector<std::uint8_t>;

// Carries no hive name: paths start below the root, which the empty path opens.
constexpr const char* kInterfaces =
    "System\\CurrentControlSet\\Services\\Tcpip\\Parameters\\Interfaces";

class RegistryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(
            plat::posix::LoadRegistryFile(testing_support::FixturePath("registry/net5.reg"), error))
            << error;
    }
    // Clears the file setting as well as the loaded source, since a source that has been reset is
    // built again from the settings on its next use.
    void TearDown() override {
        plat::posix::CurrentSettings().registryFile.clear();
        plat::posix::ResetRegistrySource();
    }
};

TEST_F(RegistryTest, OpensKeysWithoutRegardToCase) {
    for (const char* path :
         {kInterfaces, "SYSTEM\\CURRENTCONTROLSET\\SERVICES\\TCPIP\\PARAMETERS\\INTERFACES",
          "system\\currentcontrolset\\control\\class\\{4D36E972-E325-11CE-BFC1-08002BE10318}",
          ""}) {
        SCOPED_TRACE(path);
        plat::RegistryKey key = plat::RegistryOpen(path, false);
        EXPECT_NE(key, nullptr);
        plat::RegistryClose(key);
    }
    // Empty path components are not skipped, so a doubled or leading backslash makes the open fail
    // even though System itself exists.
    for (const char* path : {"System\\Nowhere", "System\\\\CurrentControlSet", "\\System"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(plat::RegistryOpen(path, true), nullptr);
    }
}

// As the Windows registry does: by name without regard to case, whatever the file's order
// (the fixture names BBBB... first).
TEST_F(RegistryTest, EnumeratesSubkeysInNameOrderWithinTheBuffer) {
    plat::RegistryKey key = plat::RegistryOpen(kInterfaces, false);
    ASSERT_NE(key, nullptr);
    const std::string first = "{AAAAAAAA-0000-0000-0000-000000000001}";  // 38 characters
    std::string name;
    ASSERT_TRUE(plat::RegistrySubkeyName(key, 0, 128, name));
    EXPECT_EQ(name, first);
    ASSERT_TRUE(plat::RegistrySubkeyName(key, 1, 128, name));
    EXPECT_EQ(name, "{BBBBBBBB-0000-0000-0000-000000000002}");
    // An index past the last subkey fails, which is how the loop further down knows where to stop.
    EXPECT_FALSE(plat::RegistrySubkeyName(key, 2, 128, name));
    // The name needs room for its terminator.
    EXPECT_TRUE(plat::RegistrySubkeyName(key, 0, first.size() + 1, name));
    // Emptied first, so that a cut name left behind by the failing call would show. The name has
    // 38 characters: a size of 39 fits it with its terminator, 38 does not.
    name.clear();
    EXPECT_FALSE(plat::RegistrySubkeyName(key, 0, first.size(), name));
    EXPECT_EQ(name, "");
    plat::RegistryClose(key);
    // Upper case decides: "_" sorts after the letters, and case does not.
    plat::posix::RegTree tree;
    // '_' (0x5F) lies between 'Z' (0x5A) and 'a' (0x61), so comparing in lower case would put "_x"
    // first and comparing in upper case puts it last. The names are added out of order to show
    // that insertion order does not matter.
    for (const char* n : {"b", "_x", "A", "c"}) tree.root.SubkeyOrAdd(n);
    plat::posix::SetRegistrySource(std::move(tree));
    key = plat::RegistryOpen("", false);
    ASSERT_NE(key, nullptr);
    std::vector<std::string> names;
    for (std::uint32_t i = 0; plat::RegistrySubkeyName(key, i, 128, name); ++i) {
        names.push_back(name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"A", "b", "c", "_x"}));
    plat::RegistryClose(key);
}

TEST_F(RegistryTest, ValuesAreAbsentWhenMissingOrLongerThanTheBuffer) {
    plat::RegistryKey key = plat::RegistryOpen(
        std::string(kInterfaces) + "\\{AAAAAAAA-0000-0000-0000-000000000001}", false);
    ASSERT_NE(key, nullptr);
    // Two strings, each with its terminator, and one more zero to end the list: 9 + 9 + 1 = 19
    // bytes. A limit of 19 therefore succeeds below and 18 fails.
    const Bytes list{'1', '0', '.', '0', '.', '0', '.', '5', 0, '1',
                     '0', '.', '0', '.', '0', '.', '6', 0,   0};
    Bytes data;
    ASSERT_TRUE(plat::RegistryValue(key, "ipaddress", 128, data));
    EXPECT_EQ(data, list);
    EXPECT_TRUE(plat::RegistryValue(key, "IPAddress", list.size(), data));
    EXPECT_FALSE(plat::RegistryValue(key, "IPAddress", list.size() - 1, data));
    // The earlier contents are gone too, so a caller cannot mistake old or partial bytes for the
    // value.
    EXPECT_TRUE(data.empty());
    ASSERT_TRUE(plat::RegistryValue(key, "EnableDHCP", 4, data));
    EXPECT_EQ(data, (Bytes{0, 0, 0, 0}));
    EXPECT_FALSE(plat::RegistryValue(key, "DefaultGatewayX", 128, data));
    EXPECT_FALSE(plat::RegistryValue(key, "", 128, data));  // no default value here
    plat::RegistryClose(key);
}

TEST_F(RegistryTest, AnOpenKeySurvivesAReplacedSource) {
    plat::RegistryKey key = plat::RegistryOpen(kInterfaces, false);
    ASSERT_NE(key, nullptr);
    plat::posix::SetRegistrySource(plat::posix::RegTree{});
    // The same path no longer opens in the empty tree, while the key opened earlier still lists
    // its second subkey. An open key must not depend on the current source.
    EXPECT_EQ(plat::RegistryOpen(kInterfaces, false), nullptr);
    std::string name;
    EXPECT_TRUE(plat::RegistrySubkeyName(key, 1, 128, name));
    plat::RegistryClose(key);
}

TEST_F(RegistryTest, TheSourceComesFromTheSettingsOnFirstUse) {
    struct Case {
        const char* label;
        std::string file;
        bool opens;
    } cases[] = {
        {"the .reg file named", testing_support::FixturePath("registry/net4.reg"), true},
        {"a file that cannot be read: empty registry", "/nonexistent/x.reg", false},
    };
    // Without a file the source is the live system, which tests/integration/live_registry checks
    // in a namespace of known interfaces.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        plat::posix::CurrentSettings().registryFile = c.file;
        // SetUp has already loaded a source, so without this reset the new setting would not be
        // looked at and the open would still see net5.reg.
        plat::posix::ResetRegistrySource();
        plat::RegistryKey key = plat::RegistryOpen(kInterfaces, false);
        EXPECT_EQ(key != nullptr, c.opens);
        // In the second case the key is null, which closing accepts.
        plat::RegistryClose(key);
    }
}

TEST_F(RegistryTest, LoadingABadFileKeepsTheSourceAndSaysWhy) {
    testing_support::TempDir dir;
    // The first two lines are well formed and the third is not, so the load fails after a key has
    // been read. That half-read tree must not replace the source.
    testing_support::WriteText(dir / "bad.reg", "REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\A]\r\nx\r\n");
    std::string error;
    EXPECT_FALSE(plat::posix::LoadRegistryFile(dir / "bad.reg", error));
    EXPECT_NE(error.find("bad.reg: line 3"), std::string::npos) << error;
    EXPECT_FALSE(plat::posix::LoadRegistryFile(dir / "missing.reg", error));
    EXPECT_NE(error.find("missing.reg"), std::string::npos) << error;
    // This key comes from net5.reg, so finding it shows that both failed loads left the source in
    // place.
    plat::RegistryKey key = plat::RegistryOpen(kInterfaces, false);
    EXPECT_NE(key, nullptr);
    plat::RegistryClose(key);
}

// Needs no fixture, because a null key has to be turned down before any source matters.
TEST(RegistryNullKey, OperationsOnNoKeyFail) {
    std::string name;
    Bytes data;
    EXPECT_FALSE(plat::RegistrySubkeyName(nullptr, 0, 128, name));
    EXPECT_FALSE(plat::RegistryValue(nullptr, "x", 128, data));
    plat::RegistryClose(nullptr);
}

}  // namespace
