// The firmware version catalogue, the choice of the upgrade path and the check after the upgrade.
#include "firmware/versions.h"

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "app/profile.h"
#include "app/run_end.h"
#include "app/status_box.h"
#include "diag/trace.h"
#include "firmware/catalogue.h"
#include "firmware/package.h"
#include "firmware/report.h"
#include "firmware/version_names.h"
#include "ftp/ftp.h"
#include "platform/system.h"
#include "platform/ui.h"
#include "web/connection.h"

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

void RecogniseCurrentVersion() {
    if (const KnownVersion* v =
            Recognise(kDeviceVersions, PROC_PROF.CompleteFirmwareVersion, true)) {
        PROC_PROF.CurrentVersion = v->code;
    }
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

constexpr std::uint16_t kPathUnknownDevice = 230;
constexpr char k32To9PB[] = "UpgradeProcess=Firmware32TO9PB";
constexpr char k32To4109[] = "UpgradeProcess=Firmware32TO4109";

// The package columns; any other package code takes the row's last cell.
constexpr std::uint16_t kColumns[] = {102, 105, 106, 107, 108, 109};
constexpr std::size_t kColumnCount = std::size(kColumns);

struct DecisionRow {
    std::uint16_t current;
    Cell cells[kColumnCount + 1];
};

constexpr DecisionRow kDecisionTable[] = {
    {101,
     {Unsupported(" Firmware0809"), Unsupported(" Firmware0809K"), P(200), P(201, k32To9PB),
      P(203, k32To4109), P(203, k32To4109), P(203, k32To4109)}},
    {102, {kSame, P(205), P(207), P(208), P(209), P(209), P(209)}},
    {105, {P(210), kSame, P(211), P(212), P(215), P(215), P(215)}},
    {106, {P(216), P(217), kSame, P(218), P(221), P(221), P(221)}},
    {107, {P(222), P(223), P(225), SameText(226, 226), P(227), P(227), P(227)}},
    {108, {kNo, kNo, kNo, kNo, SameText(226, 230), SameText(226, 230), kNo}},
    // No version recognised since the program started.
    {0,
     {P(kPathUnknownDevice), P(kPathUnknownDevice), P(kPathUnknownDevice), P(kPathUnknownDevice),
      P(kPathUnknownDevice), P(kPathUnknownDevice), P(kPathUnknownDevice)}},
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
static_assert(LookUp(101, 107).path == 201 && LookUp(101, 0).path == 203);
static_assert(LookUp(108, 102).outcome == Outcome::NoUpgrade);
static_assert(LookUp(0, 0).path == kPathUnknownDevice);

// Upgrade paths that are finished once the new version is confirmed; the others still remove a
// page file from the device in a last FTP pass.
constexpr std::uint16_t kPathsWithoutRemoval[] = {205, 210, 218, 221, 225, 226, 227, 230};

constexpr char kCannotGetVersionText[] = "Can not get current firmware version !";

void ClearStatusBox() {
    if (PROC_PROF.hStatusBox != nullptr) {
        plat::SetText(PROC_PROF.hStatusBox, "");
    }
}

int ShowBox(plat::Window owner, const char* text, const char* caption, plat::BoxButtons buttons,
            plat::BoxIcon icon) {
    return plat::ShowMessageBox(owner, text, caption, {buttons, icon, true},
                                plat::SystemDefaultLanguage());
}

void RestartProgressBar(plat::Window dialog) {
    plat::StopTimer(dialog, timer::kProgressStep);
    plat::StopTimer(dialog, timer::kProgressLine);
    plat::StartTimer(dialog, timer::kProgressStep, timer::kProgressStepMs);
    PROC_PROF.StatusPrefixMode = 0;
}

// The operator decides whether to upgrade a device whose version could not be read.
int AskToGoOnWithoutVersion(plat::Window dialog, const UpgradeDecision& question) {
    DebugTrace("CannotGetCurrentVersion");
    plat::StopTimer(dialog, timer::kProgressStep);
    plat::StopTimer(dialog, timer::kProgressLine);
    PROC_PROF.StatusPrefixMode = 0;
    const int answer =
        ShowBox(dialog, CatalogueText(question.message), CatalogueText(question.caption),
                plat::BoxButtons::YesNo, question.icon);
    if (answer == plat::kIdYes) {
        plat::StartTimer(dialog, timer::kProgressStep, timer::kProgressStepMs);
        StartFtpUpgrade(dialog);
        return 1;
    }
    ClearStatusBox();
    AppendStatus(kCannotGetVersionText);
    return 0;
}

// A refusal: the box, the same text in the status box, and the end of the run.
void Refuse(plat::Window dialog, const UpgradeDecision& refusal) {
    FixedText<256> text(CatalogueText(refusal.message));
    text.append(refusal.messageTail);
    ShowBox(dialog, text.c_str(), CatalogueText(refusal.caption), plat::BoxButtons::Ok,
            refusal.icon);
    AppendStatus(text.view());
    EnableUI();
}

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
    if (PROC_PROF.CurrentVersion == 101) {
        search = "0320";
    } else if (PROC_PROF.CurrentVersion == 108) {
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
    decision.path = kPathUnknownDevice;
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

int DecideUpgradePath(plat::Window dialog) {
    PROC_PROF.UpgradeProcess = kPathUnknownDevice;
    RecogniseCurrentVersion();

    ClearStatusBox();
    GetFirmwareVersion();
    FixedText<kStatusTextSize> line("Current Firmware Version : ");
    line.append(PROC_PROF.CurrentFirmwareText);
    AppendStatus(line.view());
    PROC_PROF.StatusPrefixMode = 0;
    line = "Firmware will upgrade to ";
    line.append(PROC_PROF.UpgradeFirmwareVersion);
    AppendStatus(line.view());

    const UpgradeDecision decision =
        Decide({PROC_PROF.VersionUnknown != 0, PROC_PROF.CurrentVersion, PROC_PROF.UpgradeVersion,
                PROC_PROF.CurrentFirmwareText.view(), PROC_PROF.UpgradeFirmwareVersion.view()});
    if (decision.action == UpgradeAction::Ask) {
        return AskToGoOnWithoutVersion(dialog, decision);
    }

    DebugTrace("CanGetCurrentVersion");
    DebugTrace("CurrentVersion = %d", static_cast<int>(PROC_PROF.CurrentVersion));
    DebugTrace("UpgradeVersion = %d", static_cast<int>(PROC_PROF.UpgradeVersion));
    switch (decision.action) {
        case UpgradeAction::SameVersion:
            CloseWebSocket();
            plat::StopTimer(dialog, timer::kProgressStep);
            Refuse(dialog, decision);
            return 1;
        case UpgradeAction::Unsupported:
            CloseWebSocket();
            Refuse(dialog, decision);
            return 1;
        case UpgradeAction::NoUpgrade:
            // A device that no package fits keeps its web connection until the run's end.
            Refuse(dialog, decision);
            return 1;
        case UpgradeAction::Ask:
        case UpgradeAction::Upgrade:
            break;
    }
    if (decision.restartProgress) {
        RestartProgressBar(dialog);
    }
    PROC_PROF.UpgradeProcess = decision.path;
    if (!decision.trace.empty()) {
        DebugTrace("%.*s", static_cast<int>(decision.trace.size()), decision.trace.data());
    }
    if (decision.stopProgressLine) {
        plat::StopTimer(dialog, timer::kProgressLine);
    }
    StartFtpUpgrade(dialog);
    return 1;
}

void CompareVersion(plat::Window dialog) {
    DebugTrace("CompareVersion");
    DebugTrace("PROC_PROF.CompleteFirmwareVersion = %s", PROC_PROF.CompleteFirmwareVersion.c_str());
    DebugTrace("PROC_PROF.UpgradeFirmwareVersion = %s", PROC_PROF.UpgradeFirmwareVersion.c_str());
    PROC_PROF.UpgradeVerified =
        DeviceRunsPackage(PROC_PROF.CompleteFirmwareVersion, PROC_PROF.UpgradeFirmwareVersion) ? 1
                                                                                               : 0;
    DebugTrace("UpgradeProcess = %d", static_cast<int>(PROC_PROF.UpgradeProcess));

    if (PROC_PROF.UpgradeVerified == 0) {
        Close_Socket(dialog);
        EnableUI();
        ShowBox(dialog, CatalogueText(msg::kCompareError), CatalogueText(msg::kError),
                plat::BoxButtons::Ok, plat::BoxIcon::Error);
        return;
    }
    for (std::uint16_t path : kPathsWithoutRemoval) {
        if (PROC_PROF.UpgradeProcess == path) {
            ReportUpgradeComplete(dialog);
            return;
        }
    }
    // The removal sequence: a new FTP connection whose login leads to the page file's deletion.
    ReconnectFtp(dialog);  // a failure has ended the run
}

bool PathRemovesPageFile(std::uint16_t path) {
    return std::find(std::begin(kPathsWithoutRemoval), std::end(kPathsWithoutRemoval), path) ==
           std::end(kPathsWithoutRemoval);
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
