// SPDX-License-Identifier: Apache-2.0
#include "netenv/select_adapter.h"

#include <string>

#include "diag/trace.h"
#include "platform/system.h"
#include "platform/ui.h"
#include "resources/dialogs.h"
#include "shared/catalogue.h"
#include "shared/profile.h"

namespace {

constexpr char kNoGatewayText[] = "Please set Default Gateway in Network Adapter setting !";
constexpr std::size_t kShortestGateway = 7;  // "1.2.3.4"
constexpr int kProgressSteps = 5;

// Set once the dialog has decided that the program ends (a chosen adapter without gateway, or
// cancel). The dialog keeps receiving list notifications until its loop returns, including
// while the gateway box is open and when focus comes back after it; none of them may show
// another box or turn the outcome into OK.
bool g_ending = false;

void TraceIdentity(const NetAdapter& adapter) {
    DebugTrace("NetworkKeyName = %s,IP = %s,ID = %s", adapter.NetCfgInstanceId.c_str(),
               adapter.PCIP.c_str(), adapter.MatchingDeviceId.c_str());
}

void ApplyAdapter(const NetAdapter& adapter) {
    for (std::size_t i = 0; i < 4; ++i) {
        PROC_PROF.PCIPOctets[i] = adapter.PCIPPart[i];
        PROC_PROF.DEVICEIPOctets[i] = adapter.DUTIPPart[i];
    }
}

void InitSelectDialog(plat::Window dialog) {
    PROC_PROF.hMainWnd = dialog;
    plat::ShowControl(plat::ControlOf(dialog, select_dlg::kWaitLabel), false);
    plat::SetControlText(dialog, select_dlg::kPrompt, CatalogueText(msg::kSelectAdapter));
    plat::Window list = plat::ControlOf(dialog, select_dlg::kAdapterList);
    plat::ListReset(list);
    for (std::size_t i = 0; i < PROC_PROF.NetAdapterNum && i < kMaxNetAdapters; ++i) {
        const NetAdapter& adapter = PROC_PROF.NetAdapters[i];
        std::string item(adapter.DriverDesc.view());
        item.append("  ");
        item.append(adapter.PCIP.view());
        const int index = plat::ListAddItem(list, item);
        plat::ListSetItemData(list, index, static_cast<plat::LParam>(i));
    }
    plat::ListSetSelection(list, 0);

    // The first adapter counts as chosen until the operator touches the list; it is not
    // tested for a gateway here.
    PROC_PROF.SelectedAdapter = 0;
    const NetAdapter& first = PROC_PROF.NetAdapters[0];
    DebugTrace("Select Network Adapter");
    DebugTrace("PCIP = %s", first.PCIP.c_str());
    DebugTrace("DUTIP = %s", first.DUTIP.c_str());
    ApplyAdapter(first);
    TraceIdentity(first);

    // A progress bar along the bottom edge; nothing advances it while this dialog is open.
    plat::InitCommonControls();
    const plat::Rect client = plat::ClientRect(dialog);
    const plat::Rect bar{client.left, client.bottom - plat::ScrollArrowHeight(), client.right,
                         client.bottom};
    plat::Window progress = plat::CreateProgressBar(dialog, bar, true);
    plat::ProgressSetRange(progress, 0, kProgressSteps);
    plat::ProgressSetStep(progress, 1);

    plat::SetDialogIcon(dialog, resources::kIconApp);
}

// Any notification of the list applies the selected adapter; returns false when the adapter
// has no gateway and the program has to end.
bool ApplySelection(plat::Window dialog) {
    plat::Window list = plat::ControlOf(dialog, select_dlg::kAdapterList);
    const plat::LParam data = plat::ListItemData(list, plat::ListSelection(list));
    // The item data is a record index; without a selection the last choice stays.
    if (data >= 0 && data < static_cast<plat::LParam>(PROC_PROF.NetAdapterNum)) {
        PROC_PROF.SelectedAdapter = static_cast<std::uint32_t>(data) & 0xFFu;
    }
    const NetAdapter& chosen = PROC_PROF.NetAdapters[PROC_PROF.SelectedAdapter];
    DebugTrace("Select Netwrok Adapter");
    DebugTrace("PCIP = %s", chosen.PCIP.c_str());
    DebugTrace("DUTIP = %s", chosen.DUTIP.c_str());
    ApplyAdapter(chosen);
    TraceIdentity(chosen);
    if (chosen.DUTIP.size() < kShortestGateway) {
        g_ending = true;
        plat::ShowMessageBox(dialog, kNoGatewayText, CatalogueText(msg::kError),
                             {plat::BoxButtons::Ok, plat::BoxIcon::Error, true},
                             plat::SystemDefaultLanguage());
        return false;
    }
    return true;
}

}  // namespace

plat::MsgResult SelectAdapterDlgProc(plat::Window dialog, unsigned message, plat::WParam first,
                                     plat::LParam /*second*/) {
    switch (message) {
        case plat::kMsgInitDialog:
            g_ending = false;
            InitSelectDialog(dialog);
            break;
        case plat::kMsgCommand:
            if (g_ending) {
                break;
            }
            switch (static_cast<int>(plat::LowWord(first))) {
                case select_dlg::kAdapterList:
                    if (!ApplySelection(dialog)) {
                        plat::EndModalDialog(dialog, 0);
                    }
                    break;
                case select_dlg::kOk:
                    TraceIdentity(PROC_PROF.NetAdapters[PROC_PROF.SelectedAdapter]);
                    plat::EnableControl(plat::ControlOf(dialog, select_dlg::kOk), false);
                    plat::EnableControl(plat::ControlOf(dialog, select_dlg::kHelp), false);
                    plat::EndModalDialog(dialog, 1);
                    break;
                case plat::kIdCancel:
                    g_ending = true;
                    plat::EndModalDialog(dialog, 0);
                    break;
                default:
                    break;
            }
            break;
        default:
            break;
    }
    return 0;
}
