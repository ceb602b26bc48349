// SPDX-License-Identifier: Apache-2.0
#include "netenv/adapters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "shared/address_text.h"
#include "shared/profile.h"
#include "tests/support/core_support.h"

namespace {

using coretest::RegFile;

constexpr const char* kInterfaces = testsupport::kNtInterfaces;
constexpr const char* kClass = testsupport::kNtAdapterClass;
constexpr const char* kBindings = testsupport::kBindings9x;
constexpr const char* kNet = testsupport::kAdapters9x;
constexpr const char* kLeases = testsupport::kLeases9x;

constexpr char kGuidA[] = "{1A2B3C4D-0000-1111-2222-333344445555}";
constexpr char kGuidB[] = "{9F8E7D6C-AAAA-BBBB-CCCC-DDDDEEEEFFFF}";

std::string Sub(const char* parent, std::string_view name) {
    return testsupport::SubkeyPath(parent, name);
}

// An NT interface with a fixed address and, when given, a fixed gateway.
RegFile& FixedInterface(RegFile& reg, const char* guid, const char* address, const char* gateway) {
    reg.Key(Sub(kInterfaces, guid)).TextList("IPAddress", {address}).Number("EnableDHCP", 0);
    if (gateway != nullptr) {
        reg.TextList("DefaultGateway", {gateway});
    }
    return reg;
}

RegFile& DhcpInterface(RegFile& reg, const char* guid, const char* leased, const char* gateway) {
    return reg.Key(Sub(kInterfaces, guid))
        .TextList("IPAddress", {"0.0.0.0"})
        .Number("EnableDHCP", 1)
        .Text("DhcpIPAddress", leased)
        .TextList("DefaultGateway", {""})
        .TextList("DhcpDefaultGateway", {gateway});
}

RegFile& NtAdapter(RegFile& reg, const char* subkey, const std::string& instance,
                   const char* description, const char* hardwareId) {
    return reg.Key(Sub(kClass, subkey))
        .Text("NetCfgInstanceId", instance)
        .Text("DriverDesc", description)
        .Text("MatchingDeviceId", hardwareId);
}

RegFile& Binding(RegFile& reg, const char* subkey, const char* address, const char* gateway) {
    reg.Key(Sub(kBindings, subkey)).Text("IPAddress", address);
    if (gateway != nullptr) {
        reg.Text("DefaultGateway", gateway);
    }
    return reg;
}

RegFile& Adapter9x(RegFile& reg, const char* subkey, const char* description) {
    return reg.Key(Sub(kNet, subkey)).Text("DriverDesc", description);
}

RegFile& Lease(RegFile& reg, const char* subkey, std::initializer_list<std::uint8_t> leased,
               std::initializer_list<std::uint8_t> server) {
    return reg.Key(Sub(kLeases, subkey)).Bytes("DhcpIPAddress", leased).Bytes("DhcpServer", server);
}

struct Record {
    std::string pcip;
    std::string dutip;
    std::string description;
    std::string hardwareId;
    std::string instanceId;
};

struct Case {
    const char* name;
    std::uint16_t os;
    std::vector<std::string> active;
    RegFile reg;
    std::vector<Record> records;
};

std::vector<Case> Cases() {
    std::vector<Case> cases;
    auto add = [&](const char* name, std::uint16_t os, std::vector<std::string> active,
                   std::vector<Record> records) -> RegFile& {
        cases.push_back({name, os, std::move(active), RegFile{}, std::move(records)});
        return cases.back().reg;
    };

    // NT family.
    {
        RegFile& r =
            add("NT fixed address", kOsWindowsXp, {"192.168.1.10"},
                {{"192.168.1.10", "192.168.1.1", "Fast Ethernet", "pci\\ven_10ec", kGuidA}});
        FixedInterface(r, kGuidA, "192.168.1.10", "192.168.1.1");
        NtAdapter(r, "0000", kGuidA, "Fast Ethernet", "pci\\ven_10ec");
    }
    {
        RegFile& r = add("NT DHCP address is the second active one", kOsWindows2000,
                         {"10.0.0.5", "192.168.1.20"},
                         {{"192.168.1.20", "192.168.1.254", "Wireless", "usb\\wl", kGuidB}});
        DhcpInterface(r, kGuidB, "192.168.1.20", "192.168.1.254");
        NtAdapter(r, "0000", kGuidB, "Wireless", "usb\\wl");
    }
    {
        RegFile& r = add("NT disconnected adapter", kOsWindowsXp, {"192.168.1.10"}, {});
        FixedInterface(r, kGuidA, "10.1.1.1", "10.1.1.254");
        NtAdapter(r, "0000", kGuidA, "Fast Ethernet", "pci\\ven_10ec");
    }
    {
        RegFile& r = add("NT no gateway", kOsWindowsXp, {"192.168.1.10"},
                         {{"192.168.1.10", "", "Fast Ethernet", "pci\\ven_10ec", kGuidA}});
        FixedInterface(r, kGuidA, "192.168.1.10", nullptr);
        NtAdapter(r, "0000", kGuidA, "Fast Ethernet", "pci\\ven_10ec");
    }
    {
        const std::string longer = std::string("prefix") + kGuidA + "suffix";
        RegFile& r = add("NT instance id inside a longer text", kOsWindowsXp, {"192.168.1.10"},
                         {{"192.168.1.10", "192.168.1.1", "Fast Ethernet", "pci\\x", longer}});
        FixedInterface(r, kGuidA, "192.168.1.10", "192.168.1.1");
        NtAdapter(r, "0000", longer, "Fast Ethernet", "pci\\x");
    }
    {
        // The class enumeration goes on after a match; an adapter without description and one
        // of another interface are passed over.
        RegFile& r = add("NT every adapter of the interface", kOsWindowsXp, {"192.168.1.10"},
                         {{"192.168.1.10", "192.168.1.1", "First", "id1", kGuidA},
                          {"192.168.1.10", "192.168.1.1", "Third", "id3", kGuidA}});
        FixedInterface(r, kGuidA, "192.168.1.10", "192.168.1.1");
        NtAdapter(r, "0000", kGuidA, "First", "id1");
        r.Key(Sub(kClass, "0001")).Text("NetCfgInstanceId", kGuidA);
        NtAdapter(r, "0002", kGuidA, "Third", "id3");
        NtAdapter(r, "0003", kGuidB, "Other", "id4");
    }
    {
        // One instance id may hold the names of two interfaces; each interface records it, in
        // the class's order, and an id that holds a name twice is recorded once.
        const std::string both = std::string(kGuidA) + kGuidB;
        const std::string twice = std::string(kGuidB) + "," + kGuidB;
        RegFile& r = add("NT one instance id holding two interface names", kOsWindowsXp,
                         {"192.168.1.10", "10.0.0.5"},
                         {{"192.168.1.10", "192.168.1.1", "Both", "id1", both},
                          {"10.0.0.5", "10.0.0.1", "Both", "id1", both},
                          {"10.0.0.5", "10.0.0.1", "Twice", "id2", twice}});
        FixedInterface(r, kGuidA, "192.168.1.10", "192.168.1.1");
        FixedInterface(r, kGuidB, "10.0.0.5", "10.0.0.1");
        NtAdapter(r, "0000", both, "Both", "id1");
        NtAdapter(r, "0001", twice, "Twice", "id2");
    }
    {
        // Interface names of different lengths, and the match is case-sensitive.
        RegFile& r = add("NT short interface names", kOsWindowsXp, {"192.168.1.10", "10.0.0.5"},
                         // Subkeys come in name order, as the registry keeps them: if12 first.
                         {{"10.0.0.5", "10.0.0.1", "Exact", "id2", "if12"},
                          {"192.168.1.10", "192.168.1.1", "Long", "id3", "net-if7-card"}});
        FixedInterface(r, "if7", "192.168.1.10", "192.168.1.1");
        FixedInterface(r, "if12", "10.0.0.5", "10.0.0.1");
        NtAdapter(r, "0000", "IF7", "Upper", "id1");
        NtAdapter(r, "0001", "if12", "Exact", "id2");
        NtAdapter(r, "0002", "net-if7-card", "Long", "id3");
    }
    {
        RegFile& r = add("NT gateway without a dot", kOsWindowsXp, {"192.168.1.10"},
                         {{"192.168.1.10", "gateway", "Fast Ethernet", "", kGuidA}});
        FixedInterface(r, kGuidA, "192.168.1.10", "gateway");
        r.Key(Sub(kClass, "0000"))
            .Text("NetCfgInstanceId", kGuidA)
            .Text("DriverDesc", "Fast Ethernet");
    }
    {
        RegFile& r = add("NT DHCP switched off", kOsWindowsXp, {"192.168.1.20"}, {});
        r.Key(Sub(kInterfaces, kGuidA))
            .TextList("IPAddress", {"0.0.0.0"})
            .Number("EnableDHCP", 0)
            .Text("DhcpIPAddress", "192.168.1.20")
            .TextList("DhcpDefaultGateway", {"192.168.1.1"});
        NtAdapter(r, "0000", kGuidA, "Fast Ethernet", "id");
    }
    {
        RegFile& r = add("NT interface without address", kOsWindowsXp, {"192.168.1.10"}, {});
        r.Key(Sub(kInterfaces, kGuidA)).TextList("DefaultGateway", {"192.168.1.1"});
        NtAdapter(r, "0000", kGuidA, "Fast Ethernet", "id");
    }
    {
        RegFile& r = add("NT layout on a 9x system", kOsWindows98, {"192.168.1.10"}, {});
        FixedInterface(r, kGuidA, "192.168.1.10", "192.168.1.1");
        NtAdapter(r, "0000", kGuidA, "Fast Ethernet", "id");
    }
    {
        RegFile& r = add("unsupported system", 0, {"192.168.1.10"}, {});
        FixedInterface(r, kGuidA, "192.168.1.10", "192.168.1.1");
        NtAdapter(r, "0000", kGuidA, "Fast Ethernet", "id");
    }
    {
        RegFile& r = add("no active address", kOsWindowsXp, {}, {});
        FixedInterface(r, kGuidA, "192.168.1.10", "192.168.1.1");
        NtAdapter(r, "0000", kGuidA, "Fast Ethernet", "id");
    }

    // 9x family: bindings, adapters and leases paired by position.
    {
        RegFile& r = add("9x fixed address", kOsWindowsMe, {"192.168.1.10"},
                         {{"192.168.1.10", "192.168.1.1", "NE2000 Compatible", "", ""}});
        Binding(r, "0000", "192.168.1.10", "192.168.1.1");
        Adapter9x(r, "0000", "NE2000 Compatible");
    }
    {
        RegFile& r = add("9x DHCP lease and server", kOsWindows98, {"192.168.1.20"},
                         {{"192.168.1.20", "192.168.1.1", "PCI Ethernet", "", ""}});
        Binding(r, "0000", "0.0.0.0", "");
        Adapter9x(r, "0000", "PCI Ethernet");
        Lease(r, "0000", {192, 168, 1, 20}, {192, 168, 1, 1});
    }
    {
        RegFile& r = add("9x lease of 0.0.0.0", kOsWindows98, {"0.0.0.0"}, {});
        Binding(r, "0000", "10.9.9.9", nullptr);
        Adapter9x(r, "0000", "PCI Ethernet");
        Lease(r, "0000", {0, 0, 0, 0}, {192, 168, 1, 1});
    }
    {
        RegFile& r = add("9x server of 255.255.255.255", kOsWindows98, {"192.168.1.20"},
                         {{"192.168.1.20", "", "PCI Ethernet", "", ""}});
        Binding(r, "0000", "0.0.0.0", nullptr);
        Adapter9x(r, "0000", "PCI Ethernet");
        Lease(r, "0000", {192, 168, 1, 20}, {255, 255, 255, 255});
    }
    {
        RegFile& r = add("9x third binding has no adapter", kOsWindows98,
                         {"192.168.1.10", "10.0.0.5", "172.16.0.9"},
                         {{"192.168.1.10", "192.168.1.1", "First", "", ""},
                          {"10.0.0.5", "10.0.0.1", "Second", "", ""}});
        Binding(r, "0000", "192.168.1.10", "192.168.1.1");
        Binding(r, "0001", "10.0.0.5", "10.0.0.1");
        Binding(r, "0002", "172.16.0.9", "172.16.0.1");
        Adapter9x(r, "0000", "First");
        Adapter9x(r, "0001", "Second");
    }
    {
        RegFile& r =
            add("9x several gateways: the first is the device", kOsWindows98, {"192.168.1.10"},
                {{"192.168.1.10", "192.168.1.254", "NE2000 Compatible", "", ""}});
        Binding(r, "0000", "192.168.1.10", "192.168.1.254,10.0.0.1");
        Adapter9x(r, "0000", "NE2000 Compatible");
    }
    {
        RegFile& r = add("9x without bindings key", kOsWindows98, {"192.168.1.10"}, {});
        Adapter9x(r, "0000", "NE2000 Compatible");
    }
    return cases;
}

class AdapterWalk : public ::testing::Test {
  protected:
    void SetUp() override { ResetProfile(); }
    void TearDown() override { plat::posix::ResetRegistrySource(); }

    static void SetActive(const std::vector<std::string>& active) {
        PROC_PROF.ActivePCIPNum = 0;
        for (const std::string& a : active) {
            PROC_PROF.ActivePCIP[PROC_PROF.ActivePCIPNum++] = a;
        }
    }
};

TEST_F(AdapterWalk, RecordsFromRegistryFixtures) {
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        ResetProfile();
        coretest::InstallRegistry(c.reg);
        PROC_PROF.OsVersionId = c.os;
        SetActive(c.active);
        EXPECT_EQ(Get_Regedit(), c.records.empty() ? 0 : 1);
        ASSERT_EQ(PROC_PROF.NetAdapterNum, c.records.size());
        for (std::size_t i = 0; i < c.records.size(); ++i) {
            const NetAdapter& got = PROC_PROF.NetAdapters[i];
            const Record& want = c.records[i];
            EXPECT_EQ(got.PCIP, want.pcip);
            EXPECT_EQ(got.DUTIP, want.dutip);
            EXPECT_EQ(got.DriverDesc, want.description);
            EXPECT_EQ(got.MatchingDeviceId, want.hardwareId);
            EXPECT_EQ(got.NetCfgInstanceId, want.instanceId);
            FixedText<20> joined;
            JoinAddress(joined, ".", got.PCIPPart);
            EXPECT_EQ(joined, want.pcip);
            if (want.dutip.find('.') != std::string::npos) {
                JoinAddress(joined, ".", got.DUTIPPart);
                EXPECT_EQ(joined, want.dutip);
            } else {
                for (const auto& part : got.DUTIPPart) {
                    EXPECT_TRUE(part.empty());
                }
            }
        }
        EXPECT_TRUE(PROC_PROF.NetAdapters[c.records.size()].PCIP.empty());
    }
}

TEST_F(AdapterWalk, PartsOfTheFirstRecord) {
    RegFile r;
    FixedInterface(r, kGuidA, "192.168.1.10", "192.168.1.1");
    NtAdapter(r, "0000", kGuidA, "Fast Ethernet", "id");
    coretest::InstallRegistry(r);
    PROC_PROF.OsVersionId = kOsWindowsXp;
    SetActive({"192.168.1.10"});
    ASSERT_EQ(Get_Regedit(), 1);
    const NetAdapter& a = PROC_PROF.NetAdapters[0];
    const char* pc[] = {"192", "168", "1", "10"};
    const char* dev[] = {"192", "168", "1", "1"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(a.PCIPPart[i], pc[i]);
        EXPECT_EQ(a.DUTIPPart[i], dev[i]);
    }
}

TEST_F(AdapterWalk, TheWalkStopsWhenTheTableIsFull) {
    // 40 interfaces, each with an active address; the class lists their adapters in reverse
    // order, and interface 30 has three adapters. The table takes interfaces 0 to 29 and the
    // first two adapters of interface 30, in the order of the interfaces; the walk then ends.
    const auto guid = [](int i) {
        char text[48];
        std::snprintf(text, sizeof text, "{%08d-0000-1111-2222-333344445555}", i);
        return std::string(text);
    };
    const auto address = [](int i) { return "10.0.1." + std::to_string(i + 1); };
    RegFile r;
    std::vector<std::string> active;
    for (int i = 0; i < 40; ++i) {
        FixedInterface(r, guid(i).c_str(), address(i).c_str(), "10.0.1.254");
        active.push_back(address(i));
    }
    int subkey = 0;
    const auto adapter = [&](int i, const std::string& description) {
        char name[8];
        std::snprintf(name, sizeof name, "%04d", subkey++);
        NtAdapter(r, name, guid(i), description.c_str(), ("id" + std::to_string(i)).c_str());
    };
    for (int i = 39; i >= 0; --i) {
        adapter(i, "Adapter " + std::to_string(i));
        if (i == 30) {
            adapter(i, "Adapter 30 second");
            adapter(i, "Adapter 30 third");
        }
    }
    coretest::InstallRegistry(r);
    testsupport::TempDir dir;
    coretest::TraceCapture trace(dir.path() / "debug.out");
    PROC_PROF.OsVersionId = kOsWindowsXp;
    SetActive(active);
    EXPECT_EQ(Get_Regedit(), 1);

    ASSERT_EQ(PROC_PROF.NetAdapterNum, kMaxNetAdapters);
    for (std::size_t k = 0; k < kMaxNetAdapters; ++k) {
        SCOPED_TRACE(k);
        const int i = k < 31 ? static_cast<int>(k) : 30;
        const NetAdapter& got = PROC_PROF.NetAdapters[k];
        EXPECT_EQ(got.PCIP, address(i));
        EXPECT_EQ(got.DUTIP, "10.0.1.254");
        EXPECT_EQ(got.NetCfgInstanceId, guid(i));
        EXPECT_EQ(got.MatchingDeviceId, "id" + std::to_string(i));
        EXPECT_EQ(got.DriverDesc, k == 31 ? "Adapter 30 second" : "Adapter " + std::to_string(i));
    }
    // Nothing is read after the 32nd record: the last interface named is interface 30.
    const auto messages = trace.Messages();
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back(), "NetAdapterNum = 32: the adapter table is full");
    EXPECT_EQ(messages[messages.size() - 2], "szTmpValue3-1 = id30");
    EXPECT_EQ(std::count_if(messages.begin(), messages.end(),
                            [](const std::string& m) { return m.starts_with("SubKeyName1 = "); }),
              31);
    EXPECT_EQ(std::find(messages.begin(), messages.end(), "SubKeyName1 = " + guid(31)),
              messages.end());
}

TEST_F(AdapterWalk, TraceOfTheNtWalk) {
    testsupport::TempDir dir;
    coretest::TraceCapture trace(dir.path() / "debug.out");
    RegFile r;
    DhcpInterface(r, kGuidA, "192.168.1.20", "192.168.1.254");
    NtAdapter(r, "0000", kGuidA, "Wireless", "usb\\wl");
    coretest::InstallRegistry(r);
    PROC_PROF.OsVersionId = kOsWindowsXp;
    SetActive({"10.0.0.5", "192.168.1.20"});
    Get_Regedit();
    const std::vector<std::string> expected = {
        "Get_Regedit",
        "2K",
        "",
        std::string("SubKeyName1 = ") + kGuidA,
        "szTmpValue = 0.0.0.0",
        "PROC_PROF.ActivePCIP[0] = 10.0.0.5",
        "DHCP Enable",
        "PROC_PROF.ActivePCIP[1] = 192.168.1.20",
        "DHCP Enable",
        "szTmpValue2 = Wireless",
        "PCIP = 192.168.1.20",
        "DUTIP = 192.168.1.254",
        "szTmpValue3 = usb\\wl",
    };
    EXPECT_EQ(trace.Messages(), expected);
}

TEST_F(AdapterWalk, TraceOfTheNtWalkAfterAFixedMatch) {
    testsupport::TempDir dir;
    coretest::TraceCapture trace(dir.path() / "debug.out");
    RegFile r;
    FixedInterface(r, kGuidA, "192.168.1.10", "192.168.1.1");
    NtAdapter(r, "0000", kGuidA, "Fast Ethernet", "pci\\ven");
    coretest::InstallRegistry(r);
    PROC_PROF.OsVersionId = kOsWindows2000;
    SetActive({"192.168.1.10"});
    Get_Regedit();
    const std::vector<std::string> expected = {
        "Get_Regedit",
        "2K",
        "",
        std::string("SubKeyName1 = ") + kGuidA,
        "szTmpValue = 192.168.1.10",
        "PROC_PROF.ActivePCIP[0] = 192.168.1.10",
        "szTmpValue2-1 = Fast Ethernet",
        "PCIP = 192.168.1.10",
        "DUTIP = 192.168.1.1",
        "szTmpValue3-1 = pci\\ven",
    };
    EXPECT_EQ(trace.Messages(), expected);
}

TEST_F(AdapterWalk, TraceOfThe9xWalk) {
    testsupport::TempDir dir;
    coretest::TraceCapture trace(dir.path() / "debug.out");
    RegFile r;
    Binding(r, "0000", "0.0.0.0", nullptr);
    Adapter9x(r, "0000", "PCI Ethernet");
    Lease(r, "0000", {192, 168, 1, 20}, {192, 168, 1, 1});
    coretest::InstallRegistry(r);
    PROC_PROF.OsVersionId = kOsWindows98;
    SetActive({"192.168.1.20"});
    Get_Regedit();
    const std::vector<std::string> expected = {
        "Get_Regedit",
        "98",
        "",
        "TmpKeyName = " + Sub(kBindings, "0000"),
        "szTmpValue = 0.0.0.0 in 1",
        "PROC_PROF.ActivePCIP[0] = 192.168.1.20",
        "DhcpTmpKeyName = " + Sub(kLeases, "0000"),
        "szTmpValue = 192.168.1.20 in 2",
        "PROC_PROF.ActivePCIP[0] = 192.168.1.20 in DHCP",
        "111",
        "222",
        "333",
        "TmpKeyName2 = " + Sub(kNet, "0000"),
        "PCIP = 192.168.1.20",
        "DUTIP = 192.168.1.1",
    };
    EXPECT_EQ(trace.Messages(), expected);
}

TEST_F(AdapterWalk, MissingRootKeys) {
    testsupport::TempDir dir;
    coretest::TraceCapture trace(dir.path() / "debug.out");
    coretest::InstallRegistry(RegFile());
    SetActive({"192.168.1.10"});
    PROC_PROF.OsVersionId = kOsWindowsXp;
    EXPECT_EQ(Get_Regedit(), 0);
    EXPECT_EQ(trace.Messages(),
              (std::vector<std::string>{"Get_Regedit", "2K", "Can not open registry key !!"}));
    trace.Clear();
    PROC_PROF.OsVersionId = kOsWindowsMe;
    EXPECT_EQ(Get_Regedit(), 0);  // reported to the status box, which does not exist yet
    EXPECT_EQ(trace.Messages(), (std::vector<std::string>{"Get_Regedit", "98"}));
    trace.Clear();
    PROC_PROF.OsVersionId = 0;
    EXPECT_EQ(Get_Regedit(), 0);
    EXPECT_EQ(trace.Messages(), (std::vector<std::string>{"Get_Regedit"}));
}

TEST(SplitAddress, PartsAtTheFirstThreeDots) {
    struct Dotted {
        std::string text;
        std::array<std::string, 4> parts;
    };
    const Dotted cases[] = {
        {"192.168.1.10", {"192", "168", "1", "10"}},
        {"1.2.3.4", {"1", "2", "3", "4"}},
        {"1.2.3.4.5", {"1", "2", "3", "4.5"}},  // the rest after the third dot
        {"10.0", {"10", "0", "", ""}},          // missing parts stay empty
        {"", {"", "", "", ""}},
        {"192.168.1.1,10", {"192", "168", "1", "1,10"}},  // a part is cut to 4 characters
        {"..", {"", "", "", ""}},
    };
    for (const Dotted& c : cases) {
        const AddressParts parts = SplitAddress(c.text);
        for (std::size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(parts[i].view(), c.parts[i]) << c.text << " part " << i;
        }
    }
}

}  // namespace
