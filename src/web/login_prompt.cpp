// SPDX-License-Identifier: Apache-2.0
#include "web/login_prompt.h"

#include "app/run_end.h"
#include "platform/system.h"
#include "platform/ui.h"
#include "resources/dialogs.h"
#include "shared/profile.h"

namespace {

constexpr char kTooShortText[] =
    "Password should be at least 8 characters ! Please re-input password !";
constexpr char kTooShortCaption[] = "Error";

void OnOk(plat::Window dialog) {
    if (PROC_PROF.WebPassword.size() >= login_dlg::kMinPasswordChars) {
        plat::EndModalDialog(dialog, plat::kIdOk);
        OpenFreshMainDialog();
        return;
    }
    plat::ShowMessageBox(dialog, kTooShortText, kTooShortCaption,
                         {plat::BoxButtons::Ok, plat::BoxIcon::Error, true},
                         plat::SystemDefaultLanguage());
    plat::SetControlText(dialog, login_dlg::kPassword, "");
    plat::SetFocusTo(plat::ControlOf(dialog, login_dlg::kPassword));
}

}  // namespace

plat::MsgResult LoginPromptProc(plat::Window dialog, unsigned message, plat::WParam first,
                                plat::LParam /*second*/) {
    switch (message) {
        case plat::kMsgInitDialog:
            plat::SetEditLimit(plat::ControlOf(dialog, login_dlg::kPassword),
                               login_dlg::kPasswordChars);
            plat::SetDialogIcon(dialog, resources::kIconApp);
            break;
        case plat::kMsgCommand:
            switch (static_cast<int>(plat::LowWord(first))) {
                case login_dlg::kPassword:
                    PROC_PROF.WebPassword = plat::GetControlText(
                        dialog, login_dlg::kPassword, decltype(PROC_PROF.WebPassword)::kFieldSize);
                    break;
                case plat::kIdOk:
                    OnOk(dialog);
                    break;
                default:
                    // Cancel, Escape and the close box leave the prompt open.
                    break;
            }
            break;
        default:
            break;
    }
    return 0;
}
