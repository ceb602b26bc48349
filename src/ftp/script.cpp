// SPDX-License-Identifier: Apache-2.0
// The package's upgrade script "allftp.txt": loading it, and running it one step per device
// reply.
#include "ftp/script.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "app/run_end.h"
#include "diag/trace.h"
#include "firmware/script_text.h"
#include "firmware/upgrade_paths.h"
#include "ftp/ftp.h"
#include "platform/system.h"
#include "platform/ui.h"
#include "shared/catalogue.h"
#include "shared/profile.h"
#include "shared/status_box.h"
#include "web/connection.h"

namespace {

constexpr const char* kScriptName = script::kScriptFileName;

std::string WithSeparators(std::string_view path) {
    std::string out(path);
    for (char& c : out) {
        if (c == '\\' || c == '/') {
            c = plat::kPathSeparator;
        }
    }
    return out;
}

// Ends the run from inside the script, with a line that says why.
void EndRun(plat::Window dialog, const std::string& line) {
    Close_Socket(dialog);
    AppendStatus(" ");
    AppendStatus(line);
    EnableUI();
}

void ChangeComputerDirectory(const std::string& directory) {
    const int changed = plat::ChangeDirectory(directory) ? 1 : 0;
    DebugTrace("Set Directory = %s", directory.c_str());
    DebugTrace("iRet = %d", changed);
}

// The line that ends a run whose ISP directory would lead out of the package; the name comes
// from ISP.txt and is shown with its control characters replaced.
std::string IspDirectoryRefusedLine() {
    std::string name = PROC_PROF.ISPDirectory.str();
    for (char& c : name) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            c = '?';
        }
    }
    return fixed_msg::kIspDirectoryLead + name + " leads out of the firmware package !!";
}

// The directory on this computer that ChangeToOEM (or, with the annex, ChangeToAnnex) selects:
// the package directory, the ISP directory from ISP.txt and the annex sub-directory.
std::string IspStepDirectory(bool withAnnex) {
    std::string directory =
        PROC_PROF.ExeFirmwareDirectory.str() + WithSeparators(PROC_PROF.ISPDirectory.view());
    const std::string_view annex = script::AnnexDirectory(PROC_PROF.AnnexType.view());
    if (withAnnex && !annex.empty()) {
        directory += plat::kPathSeparator;
        directory.append(annex);
    }
    return directory;
}

// ChangeToOEM and ChangeToAnnex: the ISP sub-directory comes from ISP.txt, outside the package,
// so a name that would lead out of the package tree is refused. The script's load has already
// ended such a run before any file was stored; false ends it here all the same.
bool ChangeToIspDirectory(bool withAnnex) {
    const std::string directory = IspStepDirectory(withAnnex);
    DebugTrace("FilePath = %s", directory.c_str());
    if (!script::StaysInside(PROC_PROF.ISPDirectory.view())) {
        DebugTrace("Directory outside the package refused: %s", directory.c_str());
        DebugTrace("iRet = %d", 0);
        return false;
    }
    ChangeComputerDirectory(directory);
    return true;
}

enum class Step { kSent, kNext, kEnded };

// The put file as the system resolves it must lie in the package tree: a link inside the package
// that points elsewhere, or a current directory that is not the package's (a directory change
// that failed), would otherwise send the device a file that is no part of the firmware.
bool ResolvesInsidePackage(const std::string& name) {
    return plat::PathLiesWithin(PROC_PROF.ExeFirmwareDirectory.str(), name);
}

Step PutStep(plat::Window dialog, const std::string& name) {
    PROC_PROF.PutFileName.clear();
    PROC_PROF.PutFileName = name;
    DebugTrace("length = %d", static_cast<int>(name.size()));
    DebugTrace("PROC_PROF.PutFileName = %s", PROC_PROF.PutFileName.c_str());
    // Only files of the package are sent: a name that leads elsewhere counts as missing.
    if (name.empty() || !script::StaysInside(name) || !plat::PathExists(name) ||
        !ResolvesInsidePackage(name)) {
        DebugTrace("%s not found", PROC_PROF.PutFileName.c_str());
        ++PROC_PROF.UpgradeSeqIndex;
        return Step::kNext;
    }
    PROC_PROF.hAFFile = plat::OpenFileForReading(name);
    if (PROC_PROF.hAFFile == nullptr) {
        // A file of the package that cannot be read would leave the device half upgraded.
        DebugTrace("%s can not be opened", PROC_PROF.PutFileName.c_str());
        EndRun(dialog, "Error: Can not open " + name + " !!");
        return Step::kEnded;
    }
    ++PROC_PROF.UpgradeSeqIndex;
    Send_Packet(dialog, run_state::FTP_TYPE);  // the PORT command of the put step
    return Step::kSent;
}

Step DeleteStep(plat::Window dialog, const std::string& name) {
    DebugTrace("del file");
    PROC_PROF.DelFileName.clear();
    PROC_PROF.DelFileName = name;
    DebugTrace("PROC_PROF.DelFileName = %s", PROC_PROF.DelFileName.c_str());
    ++PROC_PROF.UpgradeSeqIndex;
    Send_Packet(dialog, run_state::FTP_DELE);
    return Step::kSent;
}

Step DeviceDirectoryStep(plat::Window dialog, const std::string& directory) {
    DebugTrace("change directory");
    PROC_PROF.ChangDir.clear();
    PROC_PROF.ChangDir = directory;
    DebugTrace("PROC_PROF.ChangDir = %s", PROC_PROF.ChangDir.c_str());
    ++PROC_PROF.UpgradeSeqIndex;
    Send_Packet(dialog, run_state::FTP_CWD);
    return Step::kSent;
}

// The upgrade paths whose "cd TMP" step first hands the device to the web client.
bool InterludePath() {
    return PathRowOf(PROC_PROF.UpgradeProcess).interlude != PathRequest::kNone;
}

// The "cd TMP" step of some upgrade paths: first a web request (save, reset or reboot) and a
// fresh reading of the device, then, on the new control connection, a visit of "doc"; only
// then is the entry run as an ordinary cd step. The index stays until then.
bool Interlude(plat::Window dialog) {
    if (PROC_PROF.TmpStage == 0) {
        SetRunState(run_state::PutUpdateHtm_1);
        PROC_PROF.TmpStage = 1;
        PROC_PROF.CheckTimes = 0;
        ConnectWeb();
        return true;
    }
    if (PROC_PROF.TmpStage == 1) {
        DebugTrace("will change directory to doc");
        PROC_PROF.TmpStage = 2;
        PROC_PROF.ChangDir = "doc";
        DebugTrace("PROC_PROF.ChangDir = %s", PROC_PROF.ChangDir.c_str());
        Send_Packet(dialog, run_state::FTP_CWD);
        return true;
    }
    return false;
}

// Runs one entry: what it does comes from its text alone (script::ParseStep), how it does it
// from the run's state.
Step RunEntry(plat::Window dialog, std::string_view entry) {
    const script::ParsedStep step = script::ParseStep(entry);
    if (step.namesTmp && InterludePath() && PROC_PROF.TmpStage != 2 && Interlude(dialog)) {
        return Step::kSent;
    }
    switch (step.kind) {
        case script::StepKind::kPut:
            return PutStep(dialog, step.argument);
        case script::StepKind::kDelete:
            return DeleteStep(dialog, step.argument);
        case script::StepKind::kDeviceDirectory:
            return DeviceDirectoryStep(dialog, step.argument);
        case script::StepKind::kChangeToOem:
        case script::StepKind::kChangeToAnnex:
            if (!ChangeToIspDirectory(step.kind == script::StepKind::kChangeToAnnex)) {
                EndRun(dialog, IspDirectoryRefusedLine());
                return Step::kEnded;
            }
            break;
        case script::StepKind::kChangeToFw:
            ChangeComputerDirectory(PROC_PROF.ExeFirmwareDirectory.str());
            break;
        case script::StepKind::kBye:
            PROC_PROF.FirmwareSent = 1;
            Send_Packet(dialog, run_state::FTP_QUIT);
            return Step::kSent;
        case script::StepKind::kNone:
            // A line of blanks or an unknown word: nothing to do for the device, so it is passed
            // over rather than left waiting for a reply that never comes.
            DebugTrace("No step in this line");
            break;
    }
    ++PROC_PROF.UpgradeSeqIndex;
    return Step::kNext;
}

}  // namespace

namespace {

// The run ends as for a package without its script: the package's message, with a trace line
// that says which check failed. Nothing has reached the device yet.
int RefusePackage(const std::string& why) {
    if (PROC_PROF.hMainWnd != nullptr) {
        plat::StopTimer(PROC_PROF.hMainWnd, timer::kProgressLine);
    }
    DebugTrace("%s", why.c_str());
    plat::ShowMessageBox(
        PROC_PROF.hMainWnd, CatalogueText(msg::kCannotOpenIni), CatalogueText(msg::kError),
        {plat::BoxButtons::Ok, plat::BoxIcon::Error, true}, plat::SystemDefaultLanguage());
    EnableUI();
    return 0;
}

bool IsDirectory(const std::string& path) {
    std::vector<plat::DirEntry> entries;
    return plat::ListDirectory(path, entries);
}

std::string InDirectory(const std::string& directory, std::string_view name) {
    std::string path = directory;
    if (!path.empty() && path.back() != plat::kPathSeparator) {
        path += plat::kPathSeparator;
    }
    path.append(name);
    return path;
}

// The size of the file that a put step will open, or nothing when it cannot be opened.
std::optional<std::uint64_t> PutFileSize(const std::string& path) {
    plat::FileHandle file = plat::OpenFileForReading(path);
    if (file == nullptr) {
        return std::nullopt;
    }
    const long long size = plat::SeekFile(file, 0, plat::SeekFrom::End);
    plat::CloseFile(file);
    if (size < 0) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(size);
}

// What the package must hold for the script to run to its bye step without storing only part
// of the firmware: the directories that the ISP steps select, as ISP.txt chooses them, and
// every put file that is there readable and small enough to go out whole within its watchdog
// at the upload's pace. Walked from the first run entry to the bye step, following this
// computer's current directory as the steps will set it; a put file that is not there is
// skipped by its step, so it is passed over here too. Returns why the package is refused, or
// nothing.
std::optional<std::string> RefusalOfPackage(std::size_t byeAt) {
    const std::string package = PROC_PROF.ExeFirmwareDirectory.str();
    std::string current = package;
    for (std::size_t i = script::kFirstScriptEntry; i < byeAt; ++i) {
        const script::ParsedStep step = script::ParseStep(PROC_PROF.UpgradeSeq[i].view());
        switch (step.kind) {
            case script::StepKind::kChangeToFw:
                current = package;
                break;
            case script::StepKind::kChangeToOem:
            case script::StepKind::kChangeToAnnex: {
                const bool annexStep = step.kind == script::StepKind::kChangeToAnnex;
                const std::string directory = IspStepDirectory(annexStep);
                if (!IsDirectory(directory)) {
                    return std::string(annexStep ? "Annex directory not found: "
                                                 : "ISP directory not found: ") +
                           directory;
                }
                // An annex that names neither AnnexA nor AnnexB selects the ISP directory
                // itself; where the package keeps its files by annex, that is no variant of it.
                if (annexStep && script::AnnexDirectory(PROC_PROF.AnnexType.view()).empty() &&
                    (IsDirectory(InDirectory(directory, "AnnexA")) ||
                     IsDirectory(InDirectory(directory, "AnnexB")))) {
                    return "Annex \"" + PROC_PROF.AnnexType.str() +
                           "\" selects none of the annex directories in " + directory;
                }
                current = directory;
                break;
            }
            case script::StepKind::kPut: {
                const std::string& name = step.argument;
                const std::string path = InDirectory(current, name);
                if (name.empty() || !script::StaysInside(name) || !plat::PathExists(path) ||
                    !plat::PathLiesWithin(package, path)) {
                    break;  // the step takes it as missing
                }
                const std::optional<std::uint64_t> size = PutFileSize(path);
                if (!size) {
                    return name + " can not be opened";
                }
                if (!script::StoresWithinWatchdog(name, *size)) {
                    return name + " (" + std::to_string(*size) +
                           " bytes) can not be stored within its watchdog of " +
                           std::to_string(script::StoreWatchdogMs(name)) + " ms: at most " +
                           std::to_string(script::LargestStorableSize(name)) + " bytes";
                }
                break;
            }
            case script::StepKind::kNone:
            case script::StepKind::kDelete:
            case script::StepKind::kDeviceDirectory:
            case script::StepKind::kBye:
                break;
        }
    }
    return std::nullopt;
}

}  // namespace

int LoadUpgradeSeq() {
    PROC_PROF.ExeFirmwareDirectory.clear();
    std::string directory = PROC_PROF.AllFirmwareDirectory.str();
    directory += plat::kPathSeparator;
    directory.append(PROC_PROF.UpgradeFirmwareVersion.view());
    directory += plat::kPathSeparator;
    // A directory cut at the field's size would name another place: it is not read from.
    const bool fits = PROC_PROF.ExeFirmwareDirectory.assign(directory);
    const std::string path = directory + kScriptName;
    DebugTrace("FirmwarePath = %s", path.c_str());
    plat::FileHandle file = fits ? plat::OpenFileForReading(path) : nullptr;
    if (file == nullptr) {
        return RefusePackage("Can not open ini file!!");
    }
    std::string content;
    std::array<char, 4096> buffer{};
    for (;;) {
        const long n = plat::ReadFromFile(file, buffer.data(), buffer.size());
        if (n <= 0) {
            break;  // a read error ends the reading like the end of the file
        }
        content.append(buffer.data(), static_cast<std::size_t>(n));
    }
    plat::CloseFile(file);
    std::size_t stored = 0;
    bool byeDropped = false;
    for (const std::string& line : script::ReadScriptLines(content)) {
        if (!script::IsStoredLine(line)) {
            DebugTrace("Comment Line");
            continue;
        }
        if (stored == kMaxScriptLines) {
            // The record holds no more; the lines beyond are not part of the script.
            DebugTrace("Script line dropped: %s", line.c_str());
            byeDropped = byeDropped || script::ClassifyStep(line).kind == script::StepKind::kBye;
            continue;
        }
        PROC_PROF.UpgradeSeq[stored] = line;
        DebugTrace("PROC_PROF.UpgradeSeq[%d] = %s", static_cast<int>(stored), line.c_str());
        ++stored;
    }
    PROC_PROF.UpgradeSeqNum = static_cast<std::uint16_t>(stored);
    // A refused ISP directory would skip its files as missing and store only part of the
    // package: such a run ends here, before anything reaches the device.
    if (!script::StaysInside(PROC_PROF.ISPDirectory.view())) {
        for (std::size_t i = script::kFirstScriptEntry; i < stored; ++i) {
            if (script::EntersIspDirectory(PROC_PROF.UpgradeSeq[i].view())) {
                DebugTrace("ISP directory refused: %s", PROC_PROF.ISPDirectory.c_str());
                if (PROC_PROF.hMainWnd != nullptr) {
                    plat::StopTimer(PROC_PROF.hMainWnd, timer::kProgressLine);
                }
                AppendStatus(" ");
                AppendStatus(IspDirectoryRefusedLine());
                EnableUI();
                return 0;
            }
        }
    }
    // The steps run in entry order and only the bye step ends the exchange: without one among
    // the entries that run, the device would be left with its files stored and never rebooted.
    std::size_t byeAt = script::kFirstScriptEntry;
    while (byeAt < stored && script::ClassifyStep(PROC_PROF.UpgradeSeq[byeAt].view()).kind !=
                                 script::StepKind::kBye) {
        ++byeAt;
    }
    if (byeAt >= stored) {
        return RefusePackage(byeDropped
                                 ? "Script refused: its bye step lies past the " +
                                       std::to_string(kMaxScriptLines) + " lines kept"
                                 : std::string("Script refused: no bye step from entry 2 on"));
    }
    if (const std::optional<std::string> why = RefusalOfPackage(byeAt)) {
        return RefusePackage("Package refused: " + *why);
    }
    return 1;
}

void RunUpgradeSeq(plat::Window dialog) {
    for (;;) {
        const std::uint32_t index = PROC_PROF.UpgradeSeqIndex;
        if (index >= PROC_PROF.UpgradeSeqNum || index >= kMaxScriptLines) {
            // Entries past the loaded script belong to no script of this package.
            DebugTrace("PROC_PROF.UpgradeSeq[%d] is past the script's end",
                       static_cast<int>(index));
            EndRun(dialog, "Error: The upgrade script ends without a bye step !!");
            return;
        }
        const std::string entry = PROC_PROF.UpgradeSeq[index].str();
        DebugTrace("PROC_PROF.UpgradeSeq[%d] = %s", static_cast<int>(index), entry.c_str());
        if (RunEntry(dialog, entry) != Step::kNext) {
            return;
        }
    }
}
