// SPDX-License-Identifier: Apache-2.0
// The upgrade paths: what each path code that the version decision chooses means for the rest of
// a run, one row per code. The script's "cd TMP" step, the web requests and the check after the
// upgrade read the row, so that a path is described in one place.
#pragma once

#include <cstdint>

#include "firmware/version_names.h"

// The path codes (UpgradeProcess), named by the versions they lead from and to.
namespace path {
inline constexpr std::uint16_t k0320To0809P = 200;
inline constexpr std::uint16_t k0320To0809PB = 201;
inline constexpr std::uint16_t k0320To41 = 203;
inline constexpr std::uint16_t k0809To0809K = 205;
inline constexpr std::uint16_t k0809To0809P = 207;
inline constexpr std::uint16_t k0809To0809PB = 208;
inline constexpr std::uint16_t k0809To41 = 209;
inline constexpr std::uint16_t k0809KTo0809 = 210;
inline constexpr std::uint16_t k0809KTo0809P = 211;
inline constexpr std::uint16_t k0809KTo0809PB = 212;
inline constexpr std::uint16_t k0809KTo41 = 215;
inline constexpr std::uint16_t k0809PTo0809 = 216;
inline constexpr std::uint16_t k0809PTo0809K = 217;
inline constexpr std::uint16_t k0809PTo0809PB = 218;
inline constexpr std::uint16_t k0809PTo41 = 221;
inline constexpr std::uint16_t k0809PBTo0809 = 222;
inline constexpr std::uint16_t k0809PBTo0809K = 223;
inline constexpr std::uint16_t k0809PBTo0809P = 225;
// The device shows the package's own name (0809PB to 0809PB; 4.1 to 4.1 with the same text).
inline constexpr std::uint16_t kSameRelease = 226;
inline constexpr std::uint16_t k0809PBTo41 = 227;
// A device whose version is not known, and a 4.1 device that shows another text than the 4.1
// package's name: what UpgradeProcess holds until the decision chooses another path.
inline constexpr std::uint16_t kUnknownDevice = 230;
}  // namespace path

// The device's web requests a path asks for; the web client holds their texts.
enum class PathRequest : std::uint8_t {
    kNone,  // no request (for the final request: a send of length 0)
    kSave,
    kResetDefault,
    kReboot,
    kFactoryBoot,
    kDoFactoryDefault,
};

// How a path chooses its final request, the one sent over a new web connection after the bye
// step.
enum class FinalRequest : std::uint8_t {
    kNone,          // none
    kResetDefault,  // the reset to the defaults
    kReboot,        // the reboot
    // By the package: the factory boot for 4.1.0.9, the factory default for 4.1.0.14, none for
    // any other.
    kByPackage,
    // By the device's version code as last recognised, which may come from an earlier run when
    // this one could not read it: the reset to the defaults for 0809 and 0809K, the reboot for
    // 0809P, otherwise by the package.
    kByDevice,
};

struct PathRow {
    std::uint16_t code;
    // The request of the "cd TMP" interlude (then a fresh reading and a new FTP connection);
    // kNone: the step is an ordinary directory change.
    PathRequest interlude;
    FinalRequest final;
    // A confirmed upgrade still removes the device's page file in a last FTP pass.
    bool removalFollows;
};

inline constexpr PathRow kPathRows[] = {
    {path::k0320To0809P, PathRequest::kSave, FinalRequest::kNone, true},
    {path::k0320To0809PB, PathRequest::kNone, FinalRequest::kNone, true},
    {path::k0320To41, PathRequest::kResetDefault, FinalRequest::kByPackage, true},
    {path::k0809To0809K, PathRequest::kNone, FinalRequest::kResetDefault, false},
    {path::k0809To0809P, PathRequest::kReboot, FinalRequest::kResetDefault, true},
    {path::k0809To0809PB, PathRequest::kNone, FinalRequest::kResetDefault, true},
    {path::k0809To41, PathRequest::kReboot, FinalRequest::kResetDefault, true},
    {path::k0809KTo0809, PathRequest::kNone, FinalRequest::kResetDefault, false},
    {path::k0809KTo0809P, PathRequest::kNone, FinalRequest::kResetDefault, true},
    {path::k0809KTo0809PB, PathRequest::kNone, FinalRequest::kResetDefault, true},
    {path::k0809KTo41, PathRequest::kNone, FinalRequest::kResetDefault, true},
    {path::k0809PTo0809, PathRequest::kNone, FinalRequest::kReboot, true},
    {path::k0809PTo0809K, PathRequest::kNone, FinalRequest::kReboot, true},
    {path::k0809PTo0809PB, PathRequest::kNone, FinalRequest::kReboot, false},
    {path::k0809PTo41, PathRequest::kNone, FinalRequest::kReboot, false},
    {path::k0809PBTo0809, PathRequest::kNone, FinalRequest::kNone, true},
    {path::k0809PBTo0809K, PathRequest::kNone, FinalRequest::kNone, true},
    {path::k0809PBTo0809P, PathRequest::kNone, FinalRequest::kNone, false},
    {path::kSameRelease, PathRequest::kNone, FinalRequest::kByPackage, false},
    {path::k0809PBTo41, PathRequest::kNone, FinalRequest::kByPackage, false},
    {path::kUnknownDevice, PathRequest::kNone, FinalRequest::kByDevice, false},
};

// A code no decision chooses: no interlude, the final request by the device, and the removal
// pass, as for any code outside the lists of the paths that skip one.
inline constexpr PathRow kPathWithoutRow{0, PathRequest::kNone, FinalRequest::kByDevice, true};

constexpr const PathRow& PathRowOf(std::uint16_t code) {
    for (const PathRow& row : kPathRows) {
        if (row.code == code) {
            return row;
        }
    }
    return kPathWithoutRow;
}

constexpr bool HasPathRow(std::uint16_t code) {
    for (const PathRow& row : kPathRows) {
        if (row.code == code) {
            return true;
        }
    }
    return false;
}

// The final request of path `code` for a device last recognised as `current` and the package
// `upgrade`.
constexpr PathRequest FinalRequestOf(std::uint16_t code, std::uint16_t current,
                                     std::uint16_t upgrade) {
    const FinalRequest rule = PathRowOf(code).final;
    switch (rule) {
        case FinalRequest::kNone:
            return PathRequest::kNone;
        case FinalRequest::kResetDefault:
            return PathRequest::kResetDefault;
        case FinalRequest::kReboot:
            return PathRequest::kReboot;
        case FinalRequest::kByDevice:
            if (current == version::kFirmware0809 || current == version::kFirmware0809K) {
                return PathRequest::kResetDefault;
            }
            if (current == version::kFirmware0809P) {
                return PathRequest::kReboot;
            }
            break;
        case FinalRequest::kByPackage:
            break;
    }
    if (upgrade == version::kFirmware4109) {
        return PathRequest::kFactoryBoot;
    }
    if (upgrade == version::kFirmware41014) {
        return PathRequest::kDoFactoryDefault;
    }
    return PathRequest::kNone;
}
