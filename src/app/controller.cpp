// SPDX-License-Identifier: Apache-2.0
#include "app/controller.h"

#include <string>
#include <string_view>
#include <vector>

#include "app/run_end.h"
#include "diag/trace.h"
#include "firmware/package.h"
#include "firmware/script_text.h"
#include "firmware/versions.h"
#include "ftp/ftp.h"
#include "platform/system.h"
#include "platform/ui.h"
#include "shared/catalogue.h"
#include "shared/profile.h"
#include "shared/status_box.h"
#include "web/connection.h"
#include "web/status_page.h"

namespace {

// The readiness poll gives up after this many expiries (five minutes).
constexpr std::uint32_t kFirmwarePollLimit = 30;

constexpr std::uint32_t kSpinnerSteps = 8;
constexpr char kCatchingLine[] = "Catching Firmware version ...... ";
constexpr char kUploadLine[] = "Start to upload firmware file ......";

// The mark of each step of the progress line, from step 1.
constexpr std::string_view kSpinnerMarks[kSpinnerSteps] = {"--", "\\", "|", "/",
                                                           "--", "\\", "|", "/"};

// The exit code that the extractor documents as a warning: it went on and extracted the rest.
constexpr unsigned kExtractorWarning = 1;

// The unpacked tree as a package holds it: "Firmware" with "BootCode" and a firmware directory
// that holds the upgrade script.
bool FirmwareTreeComplete() {
    ScanFirmwareDirectories();
    const std::string firmware(PROC_PROF.AllFirmwareDirectory.view());
    const std::string_view package = PROC_PROF.FirmwareDirectory[0].view();
    if (firmware.empty() || package.empty()) {
        return false;
    }
    std::vector<plat::DirEntry> entries;
    const std::string boot = firmware + plat::kPathSeparator + kBootCodeDirectory;
    const std::string script = firmware + plat::kPathSeparator + std::string(package) +
                               plat::kPathSeparator + script::kScriptFileName;
    return plat::ListDirectory(boot, entries) && plat::PathExists(script);
}

// True when the package is unpacked: the readiness wait ends and the device is read next.
bool FirmwareReady(plat::Window dialog) {
    if (GetUpgradeVersion() == 0) {
        return false;
    }
    plat::StopTimer(dialog, timer::kFirmwarePoll);
    PROC_PROF.ReadinessPending = 0;
    SetRunState(run_state::GetMAC);
    StartDeviceReading();
    return true;
}

// The package will not be there: the run ends with the message of a missing firmware.
void FirmwareNotFound(plat::Window dialog) {
    plat::StopTimer(dialog, timer::kFirmwarePoll);
    PROC_PROF.ReadinessPending = 0;  // an extractor ending while the box is open changes nothing
    plat::ShowMessageBox(dialog, fixed_msg::kFirmwareNotFound, CatalogueText(msg::kError),
                         {plat::BoxButtons::Ok, plat::BoxIcon::Information, true},
                         plat::SystemDefaultLanguage());
    AppendStatus(fixed_msg::kFirmwareNotFound);
    EnableUI();
}

void OnFirmwarePoll(plat::Window dialog) {
    DebugTrace("Timer 5");
    DebugTrace("CheckFirmwareTimes = %d", static_cast<int>(PROC_PROF.CheckFirmwareTimes));
    if (PROC_PROF.ReadinessPending == 0) {
        // The package was found already, or the run has ended: nothing is awaited any more.
        plat::StopTimer(dialog, timer::kFirmwarePoll);
        return;
    }
    if (PROC_PROF.CheckFirmwareTimes >= kFirmwarePollLimit) {
        FirmwareNotFound(dialog);
        return;
    }
    if (PROC_PROF.ExtractorsRunning > 0) {
        // A half-unpacked package must not be taken for the whole one.
        DebugTrace("arj process still running");
        ++PROC_PROF.CheckFirmwareTimes;
        return;
    }
    if (!FirmwareReady(dialog)) {
        ++PROC_PROF.CheckFirmwareTimes;
    }
}

void OnProgressLine() {
    FixedText<128> line(PROC_PROF.UploadPhase != 0 ? kUploadLine : kCatchingLine);
    ++PROC_PROF.SpinnerStep;
    if (PROC_PROF.SpinnerStep > kSpinnerSteps) {
        PROC_PROF.SpinnerStep = 1;
    }
    line.append(kSpinnerMarks[PROC_PROF.SpinnerStep - 1]);
    AppendStatus(line.view());
}

}  // namespace

void OnRunTimer(plat::Window dialog, unsigned timerId) {
    switch (timerId) {
        case timer::kFtpWatchdog:
            OnFtpWatchdog(dialog);
            break;
        case timer::kProgressStep:
            plat::ProgressStepIt(PROC_PROF.hProgressBar);
            break;
        case timer::kFirmwarePoll:
            OnFirmwarePoll(dialog);
            break;
        case timer::kWebWatchdog:
            OnWebWatchdog(dialog);
            break;
        case timer::kAfterReboot:
            OnAfterReboot(dialog);
            break;
        case timer::kAfterInterlude:
            OnAfterInterlude(dialog);
            break;
        case timer::kProgressLine:
            OnProgressLine();
            break;
        default:
            break;
    }
}

void OnExtractorEnded(plat::Window dialog, unsigned exitCode) {
    DebugTrace("arj process ended, exit code = %u", exitCode);
    if (PROC_PROF.ExtractorsRunning > 0) {
        --PROC_PROF.ExtractorsRunning;
    }
    // An extractor of an earlier run that ends late neither starts nor repeats a check.
    if (PROC_PROF.ExtractorsRunning > 0 || PROC_PROF.ReadinessPending == 0) {
        return;
    }
    // Once the extractor has ended, waiting longer cannot make a package appear: a failed
    // extraction (a damaged or truncated archive, a wrong password) or an archive without a
    // firmware directory ends the run now. A failed extraction may have left directories
    // without their files, so its tree is never taken for a package.
    if (exitCode == kExtractorWarning) {
        // The extractor says it met something worth a warning and extracted what it could:
        // the run goes on only with the whole tree there, the firmware directory beside
        // "BootCode" with its script.
        if (!FirmwareTreeComplete()) {
            DebugTrace("arj process warned, and the firmware tree is incomplete");
            FirmwareNotFound(dialog);
            return;
        }
        DebugTrace("arj process warned; the firmware tree is complete");
    } else if (exitCode != 0) {
        DebugTrace("arj process failed");
        FirmwareNotFound(dialog);
        return;
    }
    if (!FirmwareReady(dialog)) {
        FirmwareNotFound(dialog);
    }
}

void StartDeviceReading() {
    // A device that shows no version in this run must not be shown with an earlier run's.
    ForgetEarlierReading();
    PROC_PROF.CurrentFirmwareText.clear();
    // Run_State is GetMAC: the connection's events and the watchdog take the run on from here.
    ConnectWeb();
}
