// SPDX-License-Identifier: Apache-2.0
// The live system's network configuration as the adapter walk reads it, inside a private network
// namespace given two interfaces: one with an address and a default gateway, one with two
// addresses and none.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/posix/registry_source.h"
#include "platform/registry.h"

namespace {

constexpr char kInterfaces[] = "System\\CurrentControlSet\\Services\\Tcpip\\Parameters\\Interfaces";
constexpr char kClass[] =
    "System\\CurrentControlSet\\Control\\Class\\{4D36E972-E325-11CE-BFC1-08002BE10318}";

class LiveRegistry : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        const char* inNetns = std::getenv("FLASHMOOR_IN_NETNS");
        ASSERT_TRUE(inNetns != nullptr && std::string(inNetns) == "1")
            << "runs only in a private namespace";
        for (const char* command :
             {"ip link add pc0 type veth peer name dev0", "ip addr add 192.168.1.11/24 dev pc0",
              "ip link set pc0 up", "ip link set dev0 up",
              "ip route add default via 192.168.1.254 dev pc0", "ip link add lan1 type bridge",
              "ip addr add 10.0.0.5/8 dev lan1", "ip addr add 10.1.0.7/16 dev lan1",
              "ip link set lan1 up"}) {
            ASSERT_EQ(std::system((std::string(command) + " 2>/dev/null").c_str()), 0) << command;
        }
        plat::posix::SetRegistrySource(plat::posix::LiveSystemRegistry());
    }
    static void TearDownTestSuite() { plat::posix::ResetRegistrySource(); }

    // The texts of a value: one for a text, each of a list.
    static std::vector<std::string> Texts(plat::RegistryKey key, const char* name) {
        std::vector<std::uint8_t> data;
        if (!plat::RegistryValue(key, name, 128, data))
            return {};
        std::vector<std::string> texts;
        std::string current;
        for (std::uint8_t b : data) {
            if (b != 0) {
                current += static_cast<char>(b);
            } else if (!current.empty()) {
                texts.push_back(current);
                current.clear();
            }
        }
        return texts;
    }

    // The interface key whose first address is `address`, and its adapter key.
    struct Found {
        std::string guid;
        std::vector<std::string> addresses, gateways;
        std::string description, instanceId;
    };
    static Found Find(const std::string& address) {
        Found f;
        plat::RegistryKey interfaces = plat::RegistryOpen(kInterfaces, false);
        EXPECT_NE(interfaces, nullptr);
        std::string name;
        for (std::uint32_t i = 0;
             interfaces != nullptr && plat::RegistrySubkeyName(interfaces, i, 128, name); ++i) {
            plat::RegistryKey key =
                plat::RegistryOpen(std::string(kInterfaces) + "\\" + name, false);
            const auto addresses = Texts(key, "IPAddress");
            if (!addresses.empty() && addresses.front() == address) {
                f.guid = name;
                f.addresses = addresses;
                f.gateways = Texts(key, "DefaultGateway");
            }
            plat::RegistryClose(key);
        }
        plat::RegistryClose(interfaces);
        plat::RegistryKey adapters = plat::RegistryOpen(kClass, false);
        for (std::uint32_t i = 0;
             adapters != nullptr && plat::RegistrySubkeyName(adapters, i, 128, name); ++i) {
            plat::RegistryKey key = plat::RegistryOpen(std::string(kClass) + "\\" + name, false);
            const auto id = Texts(key, "NetCfgInstanceId");
            if (!id.empty() && id.front() == f.guid) {
                f.instanceId = id.front();
                const auto desc = Texts(key, "DriverDesc");
                f.description = desc.empty() ? "" : desc.front();
            }
            plat::RegistryClose(key);
        }
        plat::RegistryClose(adapters);
        return f;
    }
};

TEST_F(LiveRegistry, AnInterfaceWithAGatewayIsAnAdapterWhoseGatewayIsTheDevice) {
    const Found pc = Find("192.168.1.11");
    ASSERT_FALSE(pc.guid.empty());
    EXPECT_EQ(pc.gateways, std::vector<std::string>{"192.168.1.254"});
    EXPECT_EQ(pc.instanceId, pc.guid);
    EXPECT_EQ(pc.description.rfind("pc0", 0), 0u) << pc.description;
}

TEST_F(LiveRegistry, EveryAddressIsListedAndNoGatewayIsInvented) {
    const Found lan = Find("10.0.0.5");
    ASSERT_FALSE(lan.guid.empty());
    EXPECT_EQ(lan.addresses, (std::vector<std::string>{"10.0.0.5", "10.1.0.7"}));
    EXPECT_TRUE(lan.gateways.empty());
    EXPECT_EQ(lan.instanceId, lan.guid);
}

TEST_F(LiveRegistry, InterfacesThatAreDownOrLoopbackAreNotAdapters) {
    EXPECT_TRUE(Find("127.0.0.1").guid.empty());
    plat::RegistryKey interfaces = plat::RegistryOpen(kInterfaces, false);
    std::string name;
    std::uint32_t count = 0;
    while (plat::RegistrySubkeyName(interfaces, count, 128, name)) ++count;
    plat::RegistryClose(interfaces);
    EXPECT_EQ(count, 2u);  // pc0 and lan1; dev0 is up but has no address
}

}  // namespace
