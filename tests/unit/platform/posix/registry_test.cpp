// SPDX-License-Identifier: Apache-2.0
// The POSIX registry's source: a .reg file replaces the live system, its subkeys come in the
// registry's name order, and it is chosen from the settings on first use.
#include "platform/registry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/posix/registry_source.h"
#include "platform/posix/settings.h"
#include "tests/support/posix_support.h"

namespace {

using namespace std::string_literals;
using Bytes = std::vector<std::uint8_t>;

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
    void TearDown() override {
        plat::posix::CurrentSettings().registryFile.clear();
        plat::posix::ResetRegistrySource();
    }
};

// Whatever order the file has, as the Windows registry does: names compared as upper case, so
// "_" sorts after the letters and case does not count.
TEST_F(RegistryTest, EnumeratesSubkeysInNameOrderWhateverTheFilesOrder) {
    plat::posix::RegTree tree;
    for (const char* n : {"b", "_x", "A", "c"}) tree.root.SubkeyOrAdd(n);
    plat::posix::SetRegistrySource(std::move(tree));
    plat::RegistryKey key = plat::RegistryOpen("", false);
    ASSERT_NE(key, nullptr);
    std::vector<std::string> names;
    std::string name;
    for (std::uint32_t i = 0; plat::RegistrySubkeyName(key, i, 128, name); ++i) {
        names.push_back(name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"A", "b", "c", "_x"}));
    plat::RegistryClose(key);
}

TEST_F(RegistryTest, AnOpenKeySurvivesAReplacedSource) {
    plat::RegistryKey key = plat::RegistryOpen(kInterfaces, false);
    ASSERT_NE(key, nullptr);
    plat::posix::SetRegistrySource(plat::posix::RegTree{});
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
        plat::posix::ResetRegistrySource();
        plat::RegistryKey key = plat::RegistryOpen(kInterfaces, false);
        EXPECT_EQ(key != nullptr, c.opens);
        plat::RegistryClose(key);
    }
}

TEST_F(RegistryTest, LoadingABadFileKeepsTheSourceAndSaysWhy) {
    testing_support::TempDir dir;
    testing_support::WriteText(dir / "bad.reg", "REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\A]\r\nx\r\n");
    std::string error;
    EXPECT_FALSE(plat::posix::LoadRegistryFile(dir / "bad.reg", error));
    EXPECT_NE(error.find("bad.reg: line 3"), std::string::npos) << error;
    EXPECT_FALSE(plat::posix::LoadRegistryFile(dir / "missing.reg", error));
    EXPECT_NE(error.find("missing.reg"), std::string::npos) << error;
    plat::RegistryKey key = plat::RegistryOpen(kInterfaces, false);
    EXPECT_NE(key, nullptr);
    plat::RegistryClose(key);
}

}  // namespace
