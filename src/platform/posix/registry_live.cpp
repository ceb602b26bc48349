// SPDX-License-Identifier: Apache-2.0
// The registry as the live system presents it to the adapter walk, in the NT layout: one TCP/IP
// interface key per IPv4 interface that is up (its addresses, masks and default gateway) and one
// network adapter class key per interface (its instance id, a description and a hardware id).
//
// Interface keys are named by a GUID made from the interface index, as Wine names network cards
// ({0000000N-0000-0000-0000-4E6574446576}, "NetDev" in the last group). Addresses come from
// getifaddrs, gateways from the kernel's IPv4 routing table (/proc/net/route), descriptions and
// hardware ids from sysfs. Every address is presented as fixed: the walk then matches it
// against the active addresses, which is what a DHCP lease would be matched by as well.
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/posix/registry_source.h"

namespace plat::posix {
namespace {

constexpr char kInterfacesKey[] =
    "System\\CurrentControlSet\\Services\\Tcpip\\Parameters\\Interfaces";
constexpr char kAdapterClassKey[] =
    "System\\CurrentControlSet\\Control\\Class\\{4D36E972-E325-11CE-BFC1-08002BE10318}";

struct Interface {
    unsigned index = 0;
    std::vector<std::string> addresses;
    std::vector<std::string> masks;
    std::string gateway;
};

std::string Dotted(const sockaddr* sa) {
    char buf[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(sa)->sin_addr, buf, sizeof buf);
    return buf;
}

RegValue Text(const std::string& name, const std::string& text) {
    RegValue v{name, kRegText, {text.begin(), text.end()}};
    v.data.push_back(0);
    return v;
}

RegValue TextList(const std::string& name, const std::vector<std::string>& texts) {
    RegValue v{name, kRegTextList, {}};
    for (const std::string& t : texts) {
        v.data.insert(v.data.end(), t.begin(), t.end());
        v.data.push_back(0);
    }
    v.data.push_back(0);
    return v;
}

RegValue Number(const std::string& name, std::uint32_t n) {
    return {name,
            kRegNumber,
            {static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8),
             static_cast<std::uint8_t>(n >> 16), static_cast<std::uint8_t>(n >> 24)}};
}

std::string ReadLine(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

std::string Description(const std::string& name) {
    // The driver's name where the interface has a device behind it, as "eth0 (e1000e)".
    char target[256] = {};
    const std::string link = "/sys/class/net/" + name + "/device/driver";
    const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
    if (n > 0) {
        std::string driver(target, static_cast<std::size_t>(n));
        driver = driver.substr(driver.find_last_of('/') + 1);
        return name + " (" + driver + ")";
    }
    return name;
}

std::string HardwareId(const std::string& name) {
    // PCI vendor and device ids, written as Windows writes a PCI hardware id.
    const std::string vendor = ReadLine("/sys/class/net/" + name + "/device/vendor");
    const std::string device = ReadLine("/sys/class/net/" + name + "/device/device");
    if (vendor.size() != 6 || device.size() != 6 || vendor.rfind("0x", 0) != 0)
        return {};
    return "pci\\ven_" + vendor.substr(2) + "&dev_" + device.substr(2);
}

// The key at a backslash-separated path below `root`, made where missing.
RegKeyNode& KeyAt(RegKeyNode& root, const std::string& path) {
    RegKeyNode* key = &root;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = path.find('\\', start);
        key = &key->SubkeyOrAdd(path.substr(start, end - start));
        if (end == std::string::npos)
            return *key;
        start = end + 1;
    }
}

}  // namespace

// The default gateway of each interface, from the lines of /proc/net/route whose destination and
// mask are 0 and that go through a gateway.
std::map<std::string, std::string> DefaultGateways() {
    std::map<std::string, std::string> gateways;
    std::ifstream in("/proc/net/route");
    std::string line;
    std::getline(in, line);  // the column names
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string name, destination, gateway, flags, refcnt, use, metric, mask;
        if (!(fields >> name >> destination >> gateway >> flags >> refcnt >> use >> metric >> mask))
            continue;
        const unsigned long f = std::strtoul(flags.c_str(), nullptr, 16);
        if (destination != "00000000" || mask != "00000000" || (f & 0x2u) == 0)
            continue;
        in_addr a{};
        a.s_addr =
            static_cast<in_addr_t>(std::strtoul(gateway.c_str(), nullptr, 16));  // kernel order
        char buf[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &a, buf, sizeof buf);
        gateways.emplace(name, buf);  // the first default route of an interface wins
    }
    return gateways;
}

LiveInterface LiveInterfaceWithAddress(const std::string& address) {
    LiveInterface found;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return found;
    for (ifaddrs* i = list; i != nullptr; i = i->ifa_next) {
        if (i->ifa_addr == nullptr || i->ifa_addr->sa_family != AF_INET)
            continue;
        if (Dotted(i->ifa_addr) != address)
            continue;
        found.name = i->ifa_name;
        found.mask = i->ifa_netmask != nullptr ? Dotted(i->ifa_netmask) : "";
        break;
    }
    // The hardware address and the link from the interface's own entry (sysfs may show another
    // network namespace's interfaces).
    for (ifaddrs* i = list; i != nullptr && !found.name.empty(); i = i->ifa_next) {
        if (found.name != i->ifa_name)
            continue;
        if (found.link.empty()) {
            found.link = (i->ifa_flags & IFF_RUNNING) != 0 ? "up"
                         : (i->ifa_flags & IFF_UP) != 0    ? "no-carrier"
                                                           : "down";
        }
        if (i->ifa_addr != nullptr && i->ifa_addr->sa_family == AF_PACKET) {
            const auto* ll = reinterpret_cast<const sockaddr_ll*>(i->ifa_addr);
            char mac[3 * 8] = {};
            std::size_t at = 0;
            for (unsigned k = 0; k < ll->sll_halen && k < 8; ++k) {
                at += static_cast<std::size_t>(std::snprintf(
                    mac + at, sizeof mac - at, k == 0 ? "%02x" : ":%02x", ll->sll_addr[k]));
            }
            found.mac = mac;
        }
    }
    freeifaddrs(list);
    return found;
}

RegTree LiveSystemRegistry() {
    std::map<std::string, Interface> interfaces;  // by name, in name order
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) == 0) {
        for (ifaddrs* i = list; i != nullptr; i = i->ifa_next) {
            if (i->ifa_addr == nullptr || i->ifa_addr->sa_family != AF_INET)
                continue;
            if ((i->ifa_flags & IFF_UP) == 0 || (i->ifa_flags & IFF_LOOPBACK) != 0)
                continue;
            Interface& itf = interfaces[i->ifa_name];
            itf.index = if_nametoindex(i->ifa_name);
            itf.addresses.push_back(Dotted(i->ifa_addr));
            itf.masks.push_back(i->ifa_netmask != nullptr ? Dotted(i->ifa_netmask) : "0.0.0.0");
        }
        freeifaddrs(list);
    }
    for (const auto& [name, gateway] : DefaultGateways()) {
        auto it = interfaces.find(name);
        if (it != interfaces.end())
            it->second.gateway = gateway;
    }

    RegTree tree;
    unsigned adapterNumber = 0;
    for (const auto& [name, itf] : interfaces) {
        char guid[64];
        std::snprintf(guid, sizeof guid, "{%08X-0000-0000-0000-4E6574446576}", itf.index);
        RegKeyNode* key = &KeyAt(tree.root, std::string(kInterfacesKey) + "\\" + guid);
        key->SetValue(TextList("IPAddress", itf.addresses));
        key->SetValue(TextList("SubnetMask", itf.masks));
        key->SetValue(Number("EnableDHCP", 0));
        if (!itf.gateway.empty())
            key->SetValue(TextList("DefaultGateway", {itf.gateway}));

        char number[8];
        std::snprintf(number, sizeof number, "%04u", adapterNumber++);
        RegKeyNode& card = KeyAt(tree.root, std::string(kAdapterClassKey) + "\\" + number);
        card.SetValue(Text("NetCfgInstanceId", guid));
        card.SetValue(Text("DriverDesc", Description(name)));
        const std::string hardwareId = HardwareId(name);
        if (!hardwareId.empty())
            card.SetValue(Text("MatchingDeviceId", hardwareId));
    }
    return tree;
}

}  // namespace plat::posix
