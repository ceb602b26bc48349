// SPDX-License-Identifier: Apache-2.0
#include "app/decision.h"

#include <cstdint>

#include "app/run_end.h"
#include "diag/trace.h"
#include "firmware/upgrade_paths.h"
#include "firmware/versions.h"
#include "ftp/ftp.h"
#include "platform/system.h"
#include "platform/ui.h"
#include "shared/catalogue.h"
#include "shared/fixed_text.h"
#include "shared/profile.h"
#include "shared/status_box.h"
#include "web/connection.h"

namespace {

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
    AppendStatus(fixed_msg::kCannotGetVersion);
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

}  // namespace

int DecideUpgradePath(plat::Window dialog) {
    PROC_PROF.UpgradeProcess = path::kUnknownDevice;
    RecogniseCurrentVersion();

    ClearStatusBox();
    GetFirmwareVersion();
    FixedText<kStatusTextSize> line(fixed_msg::kCurrentVersion);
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
    if (!PathRowOf(PROC_PROF.UpgradeProcess).removalFollows) {
        ReportUpgradeComplete(dialog);
        return;
    }
    // The removal sequence: a new FTP connection whose login leads to the page file's deletion.
    ReconnectFtp(dialog);  // a failure has ended the run
}
