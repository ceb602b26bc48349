// SPDX-License-Identifier: Apache-2.0
// The device login password prompt (dialog 159), opened after the device refused the login: the
// password typed there replaces WebPassword, and a new main dialog follows.
#pragma once

#include <cstddef>

#include "platform/types.h"

namespace login_dlg {
inline constexpr int kPassword = 1172;  // the password field, characters hidden
inline constexpr int kPasswordChars = 30;
inline constexpr std::size_t kMinPasswordChars = 8;
}  // namespace login_dlg

plat::MsgResult LoginPromptProc(plat::Window dialog, unsigned message, plat::WParam first,
                                plat::LParam second);
