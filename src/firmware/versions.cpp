// SPDX-License-Identifier: Apache-2.0
// The firmware version catalogue, the choice of the upgrade path and what the check after the
// upgrade compares: data and pure functions over the record; the decision's effects are the
// application's.
#include "firmware/versions.h"

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "diag/trace.h"
#include "firmware/package.h"
#include "firmware/upgrade_paths.h"
#include "firmware/version_names.h"
#include "platform/system.h"
#include "platform/ui.h"
#include "shared/catalogue.h"
#include "shared/profile.h"

namespace {

// The last entry whose name the text contains, or nullptr; with `traced` each match writes its
// trace line.
template <std::size_t N>
const KnownVersion* Recognise(const KnownVersion (&table)[N], std::string_view text, bool traced) {
    const KnownVersion* found = nullptr;
    for (const KnownVersion& entry : table) {
        if (text.find(entry.name) == std::string_view::npos) {
            continue;
        }
        found = &entry;
        if (traced) {
            DebugTrace("%s", entry.trace);
            if (entry.traceCode) {
                DebugTrace("CurrentVersion = %d", static_cast<int>(entry.code));
            }
        }
    }
    return found;
}

void RecogniseUpgradeVersion() {
    if (const KnownVersion* v =
            Recognise(kPackageVersions, PROC_PROF.UpgradeFirmwareVersion, true)) {
        PROC_PROF.UpgradeVersion = v->code;
    }
}

// What the decision table says for a pair of versions.
enum class Outcome : std::uint8_t {
    Path,         // take `path`
    SameText,     // the shown version equals the package name: `path` with the progress
                  // bar restarted; otherwise `otherPath`
    Same,         // the device runs this version already
    NoUpgrade,    // no path from this version
    Unsupported,  // no path to this version; `name` completes the message
};

struct Cell {
    Outcome outcome = Outcome::NoUpgrade;
    std::uint16_t path = 0;
    std::uint16_t otherPath = 0;
    const char* name = "";   // for Unsupported: begins with a blank
    const char* trace = "";  // for Path: the trace line of the choice, if any
};

constexpr Cell P(std::uint16_t path, const char* trace = "") {
    return {Outcome::Path, path, 0, "", trace};
}
constexpr Cell kSame{Outcome::Same};
constexpr Cell kNo{Outcome::NoUpgrade};
constexpr Cell Unsupported(const char* name) {
    return {Outcome::Unsupported, 0, 0, name, ""};
}
constexpr Cell SameText(std::uint16_t equalPath, std::uint16_t differentPath) {
    return {Outcome::SameText, equalPath, differentPath, "", ""};
}

constexpr char k32To9PB[] = "UpgradeProcess=Firmware32TO9PB";
constexpr char k32To4109[] = "UpgradeProcess=Firmware32TO4109";

// The package columns; any other package code takes the row's last cell.
constexpr std::uint16_t kColumns[] = {version::kFirmware0809,  version::kFirmware0809K,
                                      version::kFirmware0809P, version::kFirmware0809PB,
                                      version::kFirmware4109,  version::kFirmware41014};
constexpr std::size_t kColumnCount = std::size(kColumns);

struct DecisionRow {
    std::uint16_t current;
    Cell cells[kColumnCount + 1];
};

using namespace path;

constexpr DecisionRow kDecisionTable[] = {
    {version::kFirmware0320,
     {Unsupported(" Firmware0809"), Unsupported(" Firmware0809K"), P(k0320To0809P),
      P(k0320To0809PB, k32To9PB), P(k0320To41, k32To4109), P(k0320To41, k32To4109),
      P(k0320To41, k32To4109)}},
    {version::kFirmware0809,
     {kSame, P(k0809To0809K), P(k0809To0809P), P(k0809To0809PB), P(k0809To41), P(k0809To41),
      P(k0809To41)}},
    {version::kFirmware0809K,
     {P(k0809KTo0809), kSame, P(k0809KTo0809P), P(k0809KTo0809PB), P(k0809KTo41), P(k0809KTo41),
      P(k0809KTo41)}},
    {version::kFirmware0809P,
     {P(k0809PTo0809), P(k0809PTo0809K), kSame, P(k0809PTo0809PB), P(k0809PTo41), P(k0809PTo41),
      P(k0809PTo41)}},
    {version::kFirmware0809PB,
     {P(k0809PBTo0809), P(k0809PBTo0809K), P(k0809PBTo0809P), SameText(kSameRelease, kSameRelease),
      P(k0809PBTo41), P(k0809PBTo41), P(k0809PBTo41)}},
    {version::kFirmware4109,
     {kNo, kNo, kNo, kNo, SameText(kSameRelease, kUnknownDevice),
      SameText(kSameRelease, kUnknownDevice), kNo}},
    // No version recognised since the program started.
    {version::kNone,
     {P(kUnknownDevice), P(kUnknownDevice), P(kUnknownDevice), P(kUnknownDevice), P(kUnknownDevice),
      P(kUnknownDevice), P(kUnknownDevice)}},
};

constexpr Cell LookUp(std::uint16_t current, std::uint16_t upgrade) {
    for (const DecisionRow& row : kDecisionTable) {
        if (row.current != current) {
            continue;
        }
        for (std::size_t c = 0; c < kColumnCount; ++c) {
            if (kColumns[c] == upgrade) {
                return row.cells[c];
            }
        }
        return row.cells[kColumnCount];
    }
    return kNo;
}
static_assert(LookUp(version::kFirmware0320, version::kFirmware0809PB).path == k0320To0809PB);
static_assert(LookUp(version::kFirmware0320, version::kNone).path == k0320To41);
static_assert(LookUp(version::kFirmware4109, version::kFirmware0809).outcome == Outcome::NoUpgrade);
static_assert(LookUp(version::kNone, version::kNone).path == kUnknownDevice);

// Every path the table chooses has its row.
constexpr bool EveryPathHasARow() {
    for (const DecisionRow& row : kDecisionTable) {
        for (const Cell& cell : row.cells) {
            const bool choosesPath =
                cell.outcome == Outcome::Path || cell.outcome == Outcome::SameText;
            if (choosesPath && (!HasPathRow(cell.path) || (cell.outcome == Outcome::SameText &&
                                                           !HasPathRow(cell.otherPath)))) {
                return false;
            }
        }
    }
    return true;
}
static_assert(EveryPathHasARow());

// The version text a device shows once it runs a package the catalogue knows, by the package's
// catalogue name. The maker's releases are shown whole; the 4.1 releases stand after the name of
// the device model and an underscore ("ADSL_4.1.0.14"), or alone.
struct InstalledName {
    std::string_view package;
    std::string_view device;
    bool afterModel;
};

constexpr InstalledName kInstalledNames[] = {
    {"080902_REL9", "USB_080902_REL9", false},
    {"080902_REL9K", "USB_080902_REL9K", false},
    {"080902_REL9P", "USB_080902_REL9P", false},
    {"080902_REL9PB", "USB_080902_REL9PB", false},
    {"4.1.0.9", "4.1.0.9", true},
    {"4.1.0.14", "4.1.0.14", true},
};

constexpr bool EveryPackageHasAnInstalledName() {
    for (const KnownVersion& package : kPackageVersions) {
        bool found = false;
        for (const InstalledName& installed : kInstalledNames) {
            found = found || installed.package == package.name;
        }
        if (!found) {
            return false;
        }
    }
    return true;
}
static_assert(EveryPackageHasAnInstalledName());

// A device model's name: letters and digits only, at least one.
bool IsModelName(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    });
}

}  // namespace

void RecogniseCurrentVersion() {
    if (const KnownVersion* v =
            Recognise(kDeviceVersions, PROC_PROF.CompleteFirmwareVersion, true)) {
        PROC_PROF.CurrentVersion = v->code;
    }
}

bool DeviceRunsPackage(std::string_view device, std::string_view package) {
    if (package.empty() || device.empty()) {
        return false;
    }
    const KnownVersion* chosen = Recognise(kPackageVersions, package, false);
    if (chosen == nullptr) {
        return device == package;
    }
    for (const InstalledName& installed : kInstalledNames) {
        if (installed.package != chosen->name) {
            continue;
        }
        if (device == installed.device) {
            return true;
        }
        if (!installed.afterModel || device.size() <= installed.device.size() + 1) {
            return false;
        }
        const std::size_t model = device.size() - installed.device.size() - 1;
        return device[model] == '_' && device.substr(model + 1) == installed.device &&
               IsModelName(device.substr(0, model));
    }
    return false;
}

int GetUpgradeVersion() {
    ScanFirmwareDirectories();
    PROC_PROF.UpgradeFirmwareVersion = PROC_PROF.FirmwareDirectory[0];
    DebugTrace("PROC_PROF.UpgradeFirmwareVersion = %s", PROC_PROF.UpgradeFirmwareVersion.c_str());
    RecogniseUpgradeVersion();
    return PROC_PROF.UpgradeFirmwareVersion.empty() ? 0 : 1;
}

void GetFirmwareVersion() {
    DebugTrace("GetFirmwareVersion");
    DebugTrace("PROC_PROF.CompleteFirmwareVersion = %s", PROC_PROF.CompleteFirmwareVersion.c_str());
    if (PROC_PROF.FirmwareSent != 0) {
        return;
    }
    const char* search = "0809";
    if (PROC_PROF.CurrentVersion == version::kFirmware0320) {
        search = "0320";
    } else if (PROC_PROF.CurrentVersion == version::kFirmware4109) {
        search = "_";
    }
    DebugTrace("TmpStr = %s", search);
    const std::string_view complete = PROC_PROF.CompleteFirmwareVersion;
    const std::size_t match = complete.find(search);
    if (match == std::string_view::npos) {
        return;
    }
    DebugTrace("pdest1 = %s", PROC_PROF.CompleteFirmwareVersion.c_str() + match);
    // The shown version starts one character into the match: "USB_080902_REL9PB" shows as
    // "80902_REL9PB", "X_4.1.0.14" as "4.1.0.14".
    const std::string_view shown = complete.substr(match + 1);
    PROC_PROF.CurrentFirmwareText.clear();
    PROC_PROF.CurrentFirmwareText = shown;
}

UpgradeDecision Decide(const DecisionInput& input) {
    UpgradeDecision decision;
    decision.path = path::kUnknownDevice;
    if (input.versionUnknown) {
        decision.action = UpgradeAction::Ask;
        decision.message = msg::kContinueUnknown;
        decision.caption = msg::kWarning;
        decision.icon = plat::BoxIcon::Information;
        return decision;
    }
    const Cell cell = LookUp(input.current, input.upgrade);
    switch (cell.outcome) {
        case Outcome::Same:
            decision.action = UpgradeAction::SameVersion;
            decision.message = msg::kSameVersion;
            decision.caption = msg::kWarning;
            decision.icon = plat::BoxIcon::Information;
            break;
        case Outcome::Unsupported:
            decision.action = UpgradeAction::Unsupported;
            decision.message = msg::kUnsupported;
            decision.messageTail = cell.name;
            decision.caption = msg::kError;
            decision.icon = plat::BoxIcon::Error;
            break;
        case Outcome::NoUpgrade:
            decision.action = UpgradeAction::NoUpgrade;
            decision.message = msg::kNoUpgradeVersion;
            decision.caption = msg::kError;
            decision.icon = plat::BoxIcon::Information;
            break;
        case Outcome::SameText:
            decision.action = UpgradeAction::Upgrade;
            decision.restartProgress = input.shownVersion == input.packageName;
            decision.path = decision.restartProgress ? cell.path : cell.otherPath;
            break;
        case Outcome::Path:
            decision.action = UpgradeAction::Upgrade;
            decision.path = cell.path;
            decision.trace = cell.trace;
            decision.stopProgressLine = input.current == 0;
            break;
    }
    return decision;
}

std::string ExpectedDeviceVersion(std::string_view package) {
    const KnownVersion* chosen = Recognise(kPackageVersions, package, false);
    if (chosen != nullptr) {
        for (const InstalledName& installed : kInstalledNames) {
            if (installed.package == chosen->name) {
                return std::string(installed.device);
            }
        }
    }
    return std::string(package);
}
