// SPDX-License-Identifier: Apache-2.0
#include "app/main_dialog.h"

#include <array>
#include <string>

#include "app/controller.h"
#include "app/run_end.h"
#include "app/web_events.h"
#include "diag/trace.h"
#include "firmware/package.h"
#include "ftp/ftp.h"
#include "netenv/check_setting.h"
#include "platform/system.h"
#include "platform/ui.h"
#include "resources/dialogs.h"
#include "shared/address_text.h"
#include "shared/catalogue.h"
#include "shared/profile.h"
#include "shared/status_box.h"

namespace {

constexpr std::array<int, 4> kPcIds = {main_dlg::kPcOctet1, main_dlg::kPcOctet2,
                                       main_dlg::kPcOctet3, main_dlg::kPcOctet4};
constexpr std::array<int, 4> kDevIds = {main_dlg::kDevOctet1, main_dlg::kDevOctet2,
                                        main_dlg::kDevOctet3, main_dlg::kDevOctet4};

constexpr char kNoHomeDirectoryText[] =
    "The start directory can not be used: its path is longer than 127 characters. Please start "
    "the tool from a shorter path !";
constexpr std::uint16_t kFirstReadingChecks = 21;  // three retries for the first reading
constexpr char kLogFailureText[] = "can not create upgrade log file";

void InitMainDialog(plat::Window dialog) {
    PROC_PROF.hMainWnd = dialog;
    PROC_PROF.hUpgradeButton = plat::ControlOf(dialog, main_dlg::kUpgrade);
    PROC_PROF.hCloseButton = plat::ControlOf(dialog, main_dlg::kClose);
    PROC_PROF.hStatusBox = plat::ControlOf(dialog, main_dlg::kStatusBox);
    PROC_PROF.hFirmwareList = plat::ControlOf(dialog, main_dlg::kFirmwareList);
    for (std::size_t i = 0; i < 4; ++i) {
        PROC_PROF.hPcOctetFields[i] = plat::ControlOf(dialog, kPcIds[i]);
        PROC_PROF.hDevOctetFields[i] = plat::ControlOf(dialog, kDevIds[i]);
    }

    plat::SetControlText(dialog, main_dlg::kStatusGroup, CatalogueText(msg::kStatusGroup));
    plat::SetControlText(dialog, main_dlg::kClose, CatalogueText(msg::kExit));
    FixedText<128> caption(CatalogueText(msg::kProgramName));
    caption.append(kProgramVersion);
    plat::SetWindowCaption(dialog, caption.view());

    JoinAddress(PROC_PROF.PCIP, ".", PROC_PROF.PCIPOctets);
    JoinAddress(PROC_PROF.DEVICEIP, ".", PROC_PROF.DEVICEIPOctets);
    DebugTrace("PROC_PROF.PCIP = %s in Init_ConnectSocket", PROC_PROF.PCIP.c_str());
    DebugTrace("PROC_PROF.DEVICEIP = %s in Init_ConnectSocket", PROC_PROF.DEVICEIP.c_str());
    plat::SetControlText(dialog, main_dlg::kPcipLabel, PROC_PROF.PCIP.view());
    plat::SetControlText(dialog, main_dlg::kDeviceipLabel, PROC_PROF.DEVICEIP.view());

    // Each setting comes back as a change of its field, so this computer ends up in the
    // device's network with its own last part. The texts are copied first: the change handling
    // rewrites the record while the fields are filled.
    const AddressParts pc = PROC_PROF.PCIPOctets;
    const AddressParts device = PROC_PROF.DEVICEIPOctets;
    for (std::size_t i = 0; i < 3; ++i) {
        plat::SetText(PROC_PROF.hPcOctetFields[i], device[i].view());
    }
    plat::SetText(PROC_PROF.hPcOctetFields[3], pc[3].view());
    for (std::size_t i = 0; i < 4; ++i) {
        plat::SetText(PROC_PROF.hDevOctetFields[i], device[i].view());
    }
    for (std::size_t i = 0; i < 4; ++i) {
        plat::SetEditLimit(PROC_PROF.hPcOctetFields[i], main_dlg::kAddressFieldChars);
        plat::SetEditLimit(PROC_PROF.hDevOctetFields[i], main_dlg::kAddressFieldChars);
    }

    plat::InitCommonControls();
    const plat::Rect client = plat::ClientRect(dialog);
    const plat::Rect barRect{client.left, client.bottom - plat::ScrollArrowHeight(), client.right,
                             client.bottom};
    PROC_PROF.hProgressBar = plat::CreateProgressBar(dialog, barRect, true);
    plat::ProgressSetRange(PROC_PROF.hProgressBar, 0, main_dlg::kProgressRangeAtStart);
    plat::ProgressSetStep(PROC_PROF.hProgressBar, 1);

    plat::SetDialogIcon(dialog, resources::kIconApp);
}

FixedText<kOctetTextSize> ReadField(plat::Window dialog, int id) {
    return FixedText<kOctetTextSize>(plat::GetControlText(dialog, id, kOctetTextSize));
}

// An address field changed (or had any other notification).
void OnAddressField(plat::Window dialog, int id) {
    for (std::size_t i = 0; i < 4; ++i) {
        if (id == kDevIds[i]) {
            PROC_PROF.DEVICEIPOctets[i] = ReadField(dialog, id);
            if (i < 3) {
                // This computer follows the device's network.
                PROC_PROF.PCIPOctets[i] = PROC_PROF.DEVICEIPOctets[i];
                plat::SetText(PROC_PROF.hPcOctetFields[i], PROC_PROF.DEVICEIPOctets[i].view());
            }
            return;
        }
        if (id == kPcIds[i]) {
            PROC_PROF.PCIPOctets[i] = ReadField(dialog, id);
            return;
        }
    }
}

void OnUpgrade(plat::Window dialog) {
    if (CheckSettingValue() == 0) {
        return;
    }
    if (PROC_PROF.HomeDirectory.empty()) {
        // Start-up could not record a start directory that long; no file may be touched then.
        DebugTrace("PROC_PROF.HomeDirectory is empty: no upgrade run");
        plat::ShowMessageBox(dialog, kNoHomeDirectoryText, CatalogueText(msg::kError),
                             {plat::BoxButtons::Ok, plat::BoxIcon::Error, true},
                             plat::SystemDefaultLanguage());
        return;
    }
    plat::ChangeDirectory(PROC_PROF.HomeDirectory.str());
    RunPreparation();
    plat::SetText(PROC_PROF.hStatusBox, "");
    plat::EnableControl(PROC_PROF.hUpgradeButton, false);
    plat::EnableControl(PROC_PROF.hCloseButton, false);
    plat::ProgressSetRange(PROC_PROF.hProgressBar, 0, main_dlg::kProgressRangeOfRun);
    plat::ProgressSetStep(PROC_PROF.hProgressBar, 1);
    plat::ProgressSetPosition(PROC_PROF.hProgressBar, 0);
    plat::StartTimer(dialog, timer::kProgressStep, timer::kProgressStepMs);
    PROC_PROF.StatusPrefix = plat::GetText(PROC_PROF.hStatusBox, kStatusTextSize);
    plat::StartTimer(dialog, timer::kProgressLine, timer::kProgressLineMs);
    PROC_PROF.StatusPrefixMode = 1;
    AppendStatus(fixed_msg::kCatchingFirmware);
    // The readiness is awaited from here: the extractor's end may be reported at any time.
    PROC_PROF.ReadinessPending = 1;
    if (UnzipFile() == 0) {
        // Reported there; without the package files or the extractor nothing can be unpacked,
        // so the run ends now instead of polling for a package that cannot come.
        EnableUI();
        return;
    }
    plat::StartTimer(dialog, timer::kFirmwarePoll, timer::kFirmwarePollMs);
}

void OnCommand(plat::Window dialog, int id) {
    switch (id) {
        case main_dlg::kDevOctet1:
        case main_dlg::kDevOctet2:
        case main_dlg::kDevOctet3:
        case main_dlg::kDevOctet4:
        case main_dlg::kPcOctet1:
        case main_dlg::kPcOctet2:
        case main_dlg::kPcOctet3:
        case main_dlg::kPcOctet4:
            OnAddressField(dialog, id);
            break;
        case main_dlg::kClose:
            EnableUI();
            plat::EndModalDialog(dialog, 1);
            break;
        case main_dlg::kUpgrade:
            OnUpgrade(dialog);
            break;
        default:
            // Cancel (Escape, the caption's close box) among them: only Close ends the dialog.
            break;
    }
}

}  // namespace

void RunPreparation() {
    PROC_PROF.UpgradeSeqIndex = 2;
    PROC_PROF.VersionUnknown = 0;
    PROC_PROF.FirmwareSent = 0;
    PROC_PROF.UpgradeVerified = 0;
    PROC_PROF.TmpStage = 0;
    PROC_PROF.CheckTimes = kFirstReadingChecks;
    PROC_PROF.CheckFirmwareTimes = 0;
    PROC_PROF.StatusPrefixMode = 0;
    PROC_PROF.UploadPhase = 0;
    if (!UpgradeLogIsOpen() && !OpenUpgradeLog()) {
        ShowLogFailure();
        EnableUI();  // the run goes on without a log
    }
}

void ShowLogFailure() {
    plat::ShowMessageBox(PROC_PROF.hMainWnd, kLogFailureText, CatalogueText(msg::kError),
                         {plat::BoxButtons::Ok, plat::BoxIcon::Error, true},
                         plat::SystemDefaultLanguage());
}

void OpenFreshMainDialog() {
    plat::RunModalDialog(resources::kDialogMain, nullptr, MainDlgProc, 0);
}

plat::MsgResult MainDlgProc(plat::Window dialog, unsigned message, plat::WParam first,
                            plat::LParam second) {
    switch (message) {
        case plat::kMsgInitDialog:
            InitMainDialog(dialog);
            break;
        case plat::kMsgCommand:
            // The notification code is not looked at: every notification runs the handler.
            OnCommand(dialog, static_cast<int>(plat::LowWord(first)));
            break;
        case plat::kMsgTimer:
            OnRunTimer(dialog, static_cast<unsigned>(first));
            break;
        case WM_SOCKT_NOTIFY:
            OnFtpSocketNotify(dialog, first, second);
            break;
        case WSA_ASYNC:
            OnWebSocketNotify(dialog, first, second);
            break;
        case WM_FTP_ACCEPT_FAILED:
            OnDataAcceptFailed(dialog, static_cast<int>(first));
            break;
        case WM_EXTRACTOR_DONE:
            OnExtractorEnded(dialog, static_cast<unsigned>(first));
            break;
        default:
            break;
    }
    return 0;
}
