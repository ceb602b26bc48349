// SPDX-License-Identifier: Apache-2.0
#include "app/startup.h"

#include <string>

#include "app/main_dialog.h"
#include "app/run_end.h"
#include "diag/trace.h"
#include "firmware/defaults.h"
#include "firmware/isp_profile.h"
#include "netenv/adapters.h"
#include "netenv/local_addresses.h"
#include "netenv/select_adapter.h"
#include "platform/ui.h"
#include "resources/dialogs.h"
#include "shared/catalogue.h"
#include "shared/profile.h"

namespace {

constexpr char kNoAdapterText[] =
    "It doesn't have any active Network Adapter , Please check Network Adapter setting !";
constexpr char kNoGatewayText[] = "Please set Default Gateway in Network Adapter setting !";
constexpr std::size_t kShortestGateway = 7;  // "1.2.3.4"
constexpr char kFirmwareDirectoryName[] = "Firmware";
constexpr char kAnotherCopyText[] =
    "Another copy of this program is running in this directory (%s) ! Please close it, or "
    "start this copy from another directory.";

// Start-up's boxes come before any window of the tool, so they have no owner.
void ShowStartupError(const char* text) {
    plat::ShowMessageBox(nullptr, text, CatalogueText(msg::kError),
                         {plat::BoxButtons::Ok, plat::BoxIcon::Error, true},
                         plat::SystemDefaultLanguage());
}

// The start directory's lock, held for the program's life: two copies in one directory would
// rename, unpack and delete each other's package files.
class HomeLock {
  public:
    HomeLock() {
        const std::string home = plat::WorkingDirectory();
        if (home.empty()) {
            return;
        }
        directory_ = home;
        const plat::LockResult result = plat::LockDirectory(home, lock_);
        heldByAnother_ = result == plat::LockResult::HeldByAnother;
        if (result == plat::LockResult::Failed) {
            // Nothing tells of another copy; the run's own file operations report what fails.
            DebugTrace("The start directory can not be locked: %s", home.c_str());
        }
    }
    ~HomeLock() { plat::UnlockDirectory(lock_); }
    HomeLock(const HomeLock&) = delete;
    HomeLock& operator=(const HomeLock&) = delete;

    bool HeldByAnother() const { return heldByAnother_; }
    const std::string& Directory() const { return directory_; }

  private:
    plat::DirectoryLock lock_ = nullptr;
    bool heldByAnother_ = false;
    std::string directory_;
};

void ShowAnotherCopy(const std::string& directory) {
    std::string text(kAnotherCopyText);
    text.replace(text.find("%s"), 2, directory);
    DebugTrace("%s", text.c_str());
    ShowStartupError(text.c_str());
}

void ReadHomeDirectory() {
    // A start directory that does not fit leaves HomeDirectory empty; every file operation of
    // a run then refuses to work instead of falling back to the drive's root.
    const std::string current = plat::WorkingDirectory();
    if (current.size() <= PROC_PROF.HomeDirectory.capacity()) {
        PROC_PROF.HomeDirectory = current;
    }
}

void SetFirmwareDirectory() {
    PROC_PROF.AllFirmwareDirectory.clear();
    if (PROC_PROF.HomeDirectory.empty()) {
        return;
    }
    PROC_PROF.AllFirmwareDirectory = PROC_PROF.HomeDirectory.view();
    if (PROC_PROF.HomeDirectory.view().back() != plat::kPathSeparator) {
        PROC_PROF.AllFirmwareDirectory.append(std::string_view(&plat::kPathSeparator, 1));
    }
    PROC_PROF.AllFirmwareDirectory.append(kFirmwareDirectoryName);
}

// Takes the only adapter's addresses; false when it has no gateway.
bool TakeOnlyAdapter() {
    const NetAdapter& adapter = PROC_PROF.NetAdapters[0];
    for (std::size_t i = 0; i < 4; ++i) {
        PROC_PROF.PCIPOctets[i] = adapter.PCIPPart[i];
        PROC_PROF.DEVICEIPOctets[i] = adapter.DUTIPPart[i];
    }
    DebugTrace("PCIP = %s", adapter.PCIP.c_str());
    DebugTrace("DUT IP = %s", adapter.DUTIP.c_str());
    return adapter.DUTIP.size() >= kShortestGateway;
}

}  // namespace

std::uint16_t OsVersionIdFor(bool queried, const plat::OsVersion& version) {
    if (!queried) {
        return 0;
    }
    if (!version.ntFamily && version.major == 4 && version.minor == 10) {
        return kOsWindows98;
    }
    if (!version.ntFamily && version.major == 4 && version.minor == 90) {
        return kOsWindowsMe;
    }
    if (version.ntFamily && version.major == 5 && version.minor == 0) {
        return kOsWindows2000;
    }
    if (version.ntFamily && version.major == 5 && version.minor == 1) {
        return kOsWindowsXp;
    }
    return 0;
}

int AppMain() {
    plat::SetDialogTemplates(resources::DialogTemplates());

    plat::OsVersion version;
    const bool queried = plat::QueryOsVersion(version);
    PROC_PROF.OsVersionId = OsVersionIdFor(queried, version);

    SelectLanguage();
    // Before anything is touched: the trace log, the package files and the unpacked tree belong
    // to the copy that holds the directory.
    const HomeLock homeLock;
    if (homeLock.HeldByAnother()) {
        ShowAnotherCopy(homeLock.Directory());
        return kExitAnotherCopy;
    }
    if (!OpenUpgradeLog()) {
        ShowLogFailure();
        EnableUI();  // start-up goes on without a log
    }

    ReadHomeDirectory();
    DebugTrace("Version = %s", kProgramVersion);
    DebugTrace("PROC_PROF.HomeDorectory = %s", PROC_PROF.HomeDirectory.c_str());
    SetFirmwareDirectory();

    LoadISPProfile();
    LoadDefaults();
    ResetLanguageToEnglish();

    GetActiveIP();
    Get_Regedit();

    if (PROC_PROF.NetAdapterNum >= 2) {
        const plat::MsgResult chosen =
            plat::RunModalDialog(resources::kDialogAdapter, nullptr, SelectAdapterDlgProc, 0);
        if (chosen != 1) {
            return 0;
        }
    } else if (PROC_PROF.NetAdapterNum == 1) {
        if (!TakeOnlyAdapter()) {
            ShowStartupError(kNoGatewayText);
            return 0;
        }
    } else {
        ShowStartupError(kNoAdapterText);
        return 0;
    }

    PROC_PROF.UpgradeSeqIndex = 2;
    return static_cast<int>(plat::RunModalDialog(resources::kDialogMain, nullptr, MainDlgProc, 0));
}
