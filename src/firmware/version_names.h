// SPDX-License-Identifier: Apache-2.0
// The firmware version catalogue's names: the device version texts and the package directory
// names the tool recognises, with their codes. The tool's version decision and the package
// builder's check both read these tables.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// The version codes, named as the traces name the releases. A device shows both 4.1 releases
// under one code; only a package tells 4.1.0.14 apart.
namespace version {
inline constexpr std::uint16_t kNone = 0;  // nothing recognised since the program started
inline constexpr std::uint16_t kFirmware0320 = 101;
inline constexpr std::uint16_t kFirmware0809 = 102;
inline constexpr std::uint16_t kFirmware0809K = 105;
inline constexpr std::uint16_t kFirmware0809P = 106;
inline constexpr std::uint16_t kFirmware0809PB = 107;
inline constexpr std::uint16_t kFirmware4109 = 108;   // a device: 4.1.0.9 or 4.1.0.14
inline constexpr std::uint16_t kFirmware41014 = 109;  // a package of 4.1.0.14
}  // namespace version

// One known firmware version: the name looked for, its code and the trace line of a match.
struct KnownVersion {
    std::string_view name;
    std::uint16_t code;
    const char* trace;
    bool traceCode;  // the match also traces the code itself
};

// Names are tested in this order and a later match replaces an earlier one, so every longer name
// follows the names it contains and the longest matching name wins.
inline constexpr KnownVersion kDeviceVersions[] = {
    {"USB_032002_REL9", version::kFirmware0320, "CurrentVersion = Firmware0320", true},
    {"USB_080902_REL9", version::kFirmware0809, "CurrentVersion = Firmware0809", false},
    {"USB_080902_REL9K", version::kFirmware0809K, "CurrentVersion = Firmware0809K", false},
    {"USB_080902_REL9P", version::kFirmware0809P, "CurrentVersion = Firmware0809P", false},
    {"USB_080902_REL9PB", version::kFirmware0809PB, "CurrentVersion = Firmware0809PB", false},
    {"4.1.0.9", version::kFirmware4109, "CurrentVersion = Firmware4109", false},
    // The device reports both 4.1 releases under one code.
    {"4.1.0.14", version::kFirmware4109, "CurrentVersion = Firmware41014", false},
};

inline constexpr KnownVersion kPackageVersions[] = {
    {"080902_REL9", version::kFirmware0809, "UpgradeVersion=Fimrware0809", false},
    {"080902_REL9K", version::kFirmware0809K, "UpgradeVersion=Fimrware0809K", false},
    {"080902_REL9P", version::kFirmware0809P, "UpgradeVersion=Fimrware0809P", false},
    {"080902_REL9PB", version::kFirmware0809PB, "UpgradeVersion=Fimrware0809PB", false},
    {"4.1.0.9", version::kFirmware4109, "UpgradeVersion=Fimrware4109", false},
    {"4.1.0.14", version::kFirmware41014, "UpgradeVersion=Fimrware41014", false},
};

template <std::size_t N>
constexpr bool LongerNamesFollow(const KnownVersion (&table)[N]) {
    for (std::size_t i = 0; i < N; ++i) {
        for (std::size_t j = i + 1; j < N; ++j) {
            if (table[i].name.find(table[j].name) != std::string_view::npos) {
                return false;  // the longer name would be overridden by a shorter one
            }
        }
    }
    return true;
}
static_assert(LongerNamesFollow(kDeviceVersions));
static_assert(LongerNamesFollow(kPackageVersions));

// The code a package directory name gives the version to install, 0 when the catalogue knows
// no version in the name (the longest matching name wins, as in the tool).
constexpr std::uint16_t PackageVersionCode(std::string_view directoryName) {
    std::uint16_t code = 0;
    for (const KnownVersion& entry : kPackageVersions) {
        if (directoryName.find(entry.name) != std::string_view::npos) {
            code = entry.code;
        }
    }
    return code;
}
static_assert(PackageVersionCode("Telco_080902_REL9PB") == version::kFirmware0809PB);
static_assert(PackageVersionCode("4.1.0.1") == version::kNone);
