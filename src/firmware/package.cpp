// SPDX-License-Identifier: Apache-2.0
#include "firmware/package.h"

#include <string>
#include <vector>

#include "diag/trace.h"
#include "platform/system.h"
#include "platform/ui.h"
#include "shared/catalogue.h"
#include "shared/profile.h"
#include "shared/status_box.h"

namespace {

constexpr char kExtractorProgram[] = "arj32";
constexpr char kExtractCommand[] = "x";
constexpr char kYesSwitch[] = "-y";
constexpr char kPasswordSwitch[] = "-g";
constexpr char kMaskedPassword[] = "********";
// The password's word among the extractor's words.
constexpr std::size_t kPasswordWord = 3;

constexpr unsigned kBeforeRenameMs = 100;
constexpr unsigned kBeforeStartMs = 1000;

const std::string_view kSeparator(&plat::kPathSeparator, 1);

std::string JoinPath(std::string_view directory, std::string_view name) {
    std::string path(directory);
    path.append(kSeparator);
    path.append(name);
    return path;
}

// The box, then the same text as the run's last status line (the run ends with it; after the
// box, so that the progress line running meanwhile does not take its place).
void ShowPackageError(const char* text) {
    plat::ShowMessageBox(PROC_PROF.hMainWnd, text, CatalogueText(msg::kError),
                         {plat::BoxButtons::Ok, plat::BoxIcon::Error, true},
                         plat::SystemDefaultLanguage());
    AppendStatus(text);
}

// When the file under its at-rest name is in the home directory, a file under the working name
// in the current directory is left over from an earlier run and goes.
void RemoveLeftover(std::string_view atRest, const char* working) {
    if (PROC_PROF.HomeDirectory.empty()) {
        return;
    }
    if (plat::PathExists(JoinPath(PROC_PROF.HomeDirectory.view(), atRest))) {
        plat::RemoveFile(working);
    }
}

// True when the path names a directory itself, not a link to one: its parent lists it with the
// directory attribute.
bool IsRealDirectory(const std::string& path) {
    const std::size_t cut = path.find_last_of(kSeparator);
    const std::string parent = cut == std::string::npos ? "."
                               : cut == 0               ? std::string(kSeparator)
                                                        : path.substr(0, cut);
    const std::string name = cut == std::string::npos ? path : path.substr(cut + 1);
    if (name.empty() || name == "." || name == "..") {
        return true;  // no link can be named so
    }
    std::vector<plat::DirEntry> entries;
    if (!plat::ListDirectory(parent, entries)) {
        return false;
    }
    for (const plat::DirEntry& entry : entries) {
        if (entry.name == name) {
            return entry.isDirectory;
        }
    }
    return false;
}

void DeleteTreeBelow(const std::string& directory) {
    DebugTrace("DeleteDirectoryName = %s", directory.c_str());
    // A package may hold read-only members; the unpacked copy is the tool's own to remove.
    plat::MakeRemovable(directory);
    std::vector<plat::DirEntry> entries;
    if (plat::ListDirectory(directory, entries)) {
        for (const plat::DirEntry& entry : entries) {
            const std::string path = JoinPath(directory, entry.name);
            if (entry.isDirectory) {
                if (entry.name != "." && entry.name != "..") {
                    DeleteTreeBelow(path);
                }
            } else if (!plat::RemoveFile(path) && plat::MakeRemovable(path)) {
                plat::RemoveFile(path);  // a failure is ignored
            }
        }
    }
    plat::RemoveEmptyDirectory(directory);
}

}  // namespace

std::vector<std::string> ExtractorWords(std::string_view currentDirectory,
                                        std::string_view password) {
    std::string passwordWord(kPasswordSwitch);
    passwordWord.append(password);
    std::vector<std::string> words = {JoinPath(currentDirectory, kExtractorProgram),
                                      kExtractCommand, kYesSwitch, passwordWord, ZipFileName};
    return words;
}

std::string ExtractorCommandLine(std::string_view currentDirectory, std::string_view password,
                                 bool masked) {
    return plat::JoinCommandLine(
        ExtractorWords(currentDirectory, masked ? std::string_view(kMaskedPassword) : password));
}

int RenameHomeFile(std::string_view oldName, std::string_view newName) {
    if (PROC_PROF.HomeDirectory.empty()) {
        return 0;
    }
    const std::string from = JoinPath(PROC_PROF.HomeDirectory.view(), oldName);
    const std::string to = JoinPath(PROC_PROF.HomeDirectory.view(), newName);
    DebugTrace("TmpStr1 = %s , TmpStr2 = %s", from.c_str(), to.c_str());
    if (!plat::MoveFileNoReplace(from, to)) {
        DebugTrace("can not move this file");
        return 0;
    }
    return 1;
}

int UnzipFile() {
    DebugTrace("UnzipFile");
    // Never cut: a cut directory would name another program.
    const std::string currentDirectory = plat::WorkingDirectory();
    DebugTrace("PROC_PROF.HomeDirectory = %s", PROC_PROF.HomeDirectory.c_str());
    DebugTrace("CurrentDir = %s", currentDirectory.c_str());

    RemoveLeftover(RenZipFileName, ZipFileName);
    RemoveLeftover(RenArjName, ArjName);
    plat::PauseMs(kBeforeRenameMs);

    if (RenameHomeFile(RenZipFileName, ZipFileName) == 0) {
        DebugTrace("can not ren RenZipFileName to ZipFileName");
        ShowPackageError(fixed_msg::kNoArchive);
        return 0;
    }
    DebugTrace("can ren RenZipFileName to ZipFileName");
    if (RenameHomeFile(RenArjName, ArjName) == 0) {
        DebugTrace("can not ren RenArjName to ArjName");
        ShowPackageError(fixed_msg::kNoExtractor);
        return 0;
    }
    DebugTrace("can ren RenArjName to ArjName");

    // The words carry the archive's password; the trace shows it masked. Each word reaches the
    // extractor unchanged, whatever blanks the directory holds; where other users could read it
    // among the arguments, the platform hands the password to our extractor through a pipe.
    const std::vector<std::string> words =
        ExtractorWords(currentDirectory, PROC_PROF.ArchivePassword.view());
    DebugTrace("CreateProcess = %s", ExtractorCommandLine(currentDirectory, "", true).c_str());
    plat::PauseMs(kBeforeStartMs);

    // The dialog is told when the extractor ends, so that the package is looked for only once
    // it is complete.
    const plat::ProcessExitNotice notice{PROC_PROF.hMainWnd, WM_EXTRACTOR_DONE};
    if (!plat::StartHiddenProgram(words, "", notice, kPasswordWord)) {
        DebugTrace("can not execute arj process");
        ShowPackageError(fixed_msg::kNoProcess);
        return 0;
    }
    if (notice.notify != nullptr) {
        ++PROC_PROF.ExtractorsRunning;
    }
    DebugTrace("execute arj process");
    return 1;
}

void ScanFirmwareDirectories() {
    for (auto& entry : PROC_PROF.FirmwareDirectory) {
        entry.clear();
    }
    const std::string directory(PROC_PROF.AllFirmwareDirectory.view());
    DebugTrace("PROC_PROF.AllFirmwareDirectory = %s", PROC_PROF.AllFirmwareDirectory.c_str());
    std::vector<plat::DirEntry> entries;
    if (directory.empty() || !plat::ListDirectory(directory, entries)) {
        DebugTrace("fh == INVALID_HANDLE_VALUE");
        return;
    }
    if (!entries.empty()) {
        DebugTrace("fd.cFileName = %s", entries.front().name.c_str());
    }
    std::size_t found = 0;
    for (const plat::DirEntry& entry : entries) {
        if (!entry.isDirectory || entry.name == "." || entry.name == ".." ||
            entry.name == kBootCodeDirectory) {
            continue;
        }
        // A name is never cut to fit: a cut name would name another directory.
        if (entry.name.size() > kPathTextSize - 1) {
            DebugTrace("Firmware directory name longer than %d characters passed over: %s",
                       static_cast<int>(kPathTextSize - 1), entry.name.c_str());
            continue;
        }
        if (found == kMaxFirmwareDirectories) {
            DebugTrace("More than %d firmware directories; passed over: %s",
                       static_cast<int>(kMaxFirmwareDirectories), entry.name.c_str());
            continue;
        }
        PROC_PROF.FirmwareDirectory[found] = entry.name;
        ++found;
        DebugTrace("PROC_PROF.FirmwareDirectory[%d] = %s", static_cast<int>(found),
                   entry.name.c_str());
    }
}

void DeleteDirectoryTree(const std::string& directory) {
    if (directory.empty()) {
        // The listing of an empty path would be the root of the current drive.
        DebugTrace("DeleteDirectoryName = %s", directory.c_str());
        return;
    }
    if (!IsRealDirectory(directory)) {
        // A link in the tree's place is not followed out of the home directory.
        DebugTrace("DeleteDirectoryName = %s", directory.c_str());
        return;
    }
    DeleteTreeBelow(directory);
}
