// SPDX-License-Identifier: Apache-2.0
// The registry's four read operations over a fixture exported as a .reg file: keys by path
// without regard to case, subkey names and values limited by the caller's buffer.
#include "platform/registry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/test_driver.h"
#include "tests/support/platform_harness.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr const char* kInterfaces =
    "System\\CurrentControlSet\\Services\\Tcpip\\Parameters\\Interfaces";

class RegistryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(
            plat::driver::UseRegistryFixture(contract::FixturePath("registry/net5.reg"), error))
            << error;
    }
    void TearDown() override { plat::driver::EndRegistryFixture(); }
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
    for (const char* path : {"System\\Nowhere", "System\\\\CurrentControlSet", "\\System"}) {
        SCOPED_TRACE(path);
        if (contract::UnderWine() && std::string(path).find("\\\\") != std::string::npos)
            continue;  // Wine reads a doubled backslash as one (docs/platform.md)
        EXPECT_EQ(plat::RegistryOpen(path, true), nullptr);
    }
}

// In name order, as the Windows registry keeps subkeys (the fixture names BBBB... first).
TEST_F(RegistryTest, EnumeratesEverySubkeyInNameOrderWithinTheBuffer) {
    plat::RegistryKey key = plat::RegistryOpen(kInterfaces, false);
    ASSERT_NE(key, nullptr);
    std::vector<std::string> names;
    std::string name;
    ASSERT_TRUE(plat::RegistrySubkeyName(key, 0, 128, name));
    const std::string first = name;  // 38 characters
    names.push_back(name);
    ASSERT_TRUE(plat::RegistrySubkeyName(key, 1, 128, name));
    names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"{AAAAAAAA-0000-0000-0000-000000000001}",
                                               "{BBBBBBBB-0000-0000-0000-000000000002}"}));
    EXPECT_FALSE(plat::RegistrySubkeyName(key, 2, 128, name));
    // The name needs room for its terminator.
    EXPECT_TRUE(plat::RegistrySubkeyName(key, 0, first.size() + 1, name));
    name.clear();
    EXPECT_FALSE(plat::RegistrySubkeyName(key, 0, first.size(), name));
    EXPECT_EQ(name, "");
    plat::RegistryClose(key);
}

TEST_F(RegistryTest, ValuesAreAbsentWhenMissingOrLongerThanTheBuffer) {
    plat::RegistryKey key = plat::RegistryOpen(
        std::string(kInterfaces) + "\\{AAAAAAAA-0000-0000-0000-000000000001}", false);
    ASSERT_NE(key, nullptr);
    const Bytes list{'1', '0', '.', '0', '.', '0', '.', '5', 0, '1',
                     '0', '.', '0', '.', '0', '.', '6', 0,   0};
    Bytes data;
    ASSERT_TRUE(plat::RegistryValue(key, "ipaddress", 128, data));
    EXPECT_EQ(data, list);
    EXPECT_TRUE(plat::RegistryValue(key, "IPAddress", list.size(), data));
    EXPECT_FALSE(plat::RegistryValue(key, "IPAddress", list.size() - 1, data));
    EXPECT_TRUE(data.empty());
    ASSERT_TRUE(plat::RegistryValue(key, "EnableDHCP", 4, data));
    EXPECT_EQ(data, (Bytes{0, 0, 0, 0}));
    EXPECT_FALSE(plat::RegistryValue(key, "DefaultGatewayX", 128, data));
    EXPECT_FALSE(plat::RegistryValue(key, "", 128, data));  // no default value here
    plat::RegistryClose(key);
}

TEST(RegistryFixture, AFileThatCannotBeReadIsRefusedWithItsName) {
    std::string error;
    EXPECT_FALSE(
        plat::driver::UseRegistryFixture(contract::FixturePath("registry/missing.reg"), error));
    EXPECT_NE(error.find("missing.reg"), std::string::npos) << error;
}

TEST(RegistryNullKey, OperationsOnNoKeyFail) {
    std::string name;
    Bytes data;
    EXPECT_FALSE(plat::RegistrySubkeyName(nullptr, 0, 128, name));
    EXPECT_FALSE(plat::RegistryValue(nullptr, "x", 128, data));
    plat::RegistryClose(nullptr);
}

}  // namespace
