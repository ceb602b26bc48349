// SPDX-License-Identifier: Apache-2.0
// Where the POSIX registry operations read from. The source is chosen on the first RegistryOpen:
// the .reg file that the settings name, or else the live system. Tests and the launcher may set it
// explicitly beforehand (or replace it at any time; keys already open keep the old source).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/posix/regfile.h"

namespace plat::posix {

// Reads and parses a .reg file and makes it the source. On failure the source is left as it was
// and `error` names the file and the fault.
bool LoadRegistryFile(const std::string& path, std::string& error);
void SetRegistrySource(RegTree tree);
// A copy of the source as it stands (chosen from the settings if not yet).
RegTree RegistrySourceCopy();
// Forgets the source; the next RegistryOpen chooses it again from the settings.
void ResetRegistrySource();

// The live system presented in the registry's layout. Defined in registry_live.cpp.
RegTree LiveSystemRegistry();

// The default gateway of each interface that has one, by interface name (registry_live.cpp).
std::map<std::string, std::string> DefaultGateways();

// An IPv4 address configured on an interface that is up.
struct InterfaceAddress {
    std::string interface;
    std::uint32_t address = 0;
    bool loopback = false;
};

// The computer's own addresses as Windows answers a lookup of its name: those of interfaces with
// a default route (in `gateways`) first, the others after them, each in the order given; the
// loopback addresses only when there is no other (net.cpp).
std::vector<std::uint32_t> OwnAddressesInWindowsOrder(
    const std::vector<InterfaceAddress>& configured,
    const std::map<std::string, std::string>& gateways);
// What the live system says about the interface that holds an IPv4 address, for the launcher's
// list of adapters. Empty fields where it says nothing.
struct LiveInterface {
    std::string name;
    std::string mask;
    std::string mac;
    std::string link;  // the kernel's operational state: up, down, unknown, ...
};
LiveInterface LiveInterfaceWithAddress(const std::string& address);

}  // namespace plat::posix
