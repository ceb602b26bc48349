#include "app/main_dialog.h"

#include <string>

#include "app/profile.h"
#include "app/run_end.h"
#include "diag/trace.h"
#include "firmware/catalogue.h"
#include "platform/ui.h"
#include "web/address_text.h"

namespace {

void InitMainDialog(plat::Window dialog) {
    PROC_PROF.hMainWnd = dialog;
    PROC_PROF.hUpgradeButton = plat::ControlOf(dialog, main_dlg::kUpgrade);
    PROC_PROF.hCloseButton = plat::ControlOf(dialog, main_dlg::kClose);
    PROC_PROF.hStatusBox = plat::ControlOf(dialog, main_dlg::kStatusBox);
    PROC_PROF.hFirmwareList = plat::ControlOf(dialog, main_dlg::kFirmwareList);
    constexpr int kPcIds[] = {main_dlg::kPcOctet1, main_dlg::kPcOctet2, main_dlg::kPcOctet3,
                              main_dlg::kPcOctet4};
    constexpr int kDevIds[] = {main_dlg::kDevOctet1, main_dlg::kDevOctet2, main_dlg::kDevOctet3,
                               main_dlg::kDevOctet4};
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
}

}  // namespace

plat::MsgResult MainDlgProc(plat::Window dialog, unsigned message, plat::WParam first,
                            plat::LParam /*second*/) {
    switch (message) {
        case plat::kMsgInitDialog:
            InitMainDialog(dialog);
            break;
        case plat::kMsgCommand:
            if (plat::LowWord(first) == static_cast<unsigned>(main_dlg::kClose)) {
                EnableUI();
                plat::EndModalDialog(dialog, 1);
            }
            break;
        default:
            break;
    }
    return 0;
}
