// SPDX-License-Identifier: Apache-2.0
// The tool's dialog templates and icon: the one source from which the POSIX model builds its
// windows and the Windows resource script is generated.
#pragma once

#include <span>

#include "platform/dialog_template.h"

namespace resources {

inline constexpr int kIconApp = 102;  // resources/flashmoor.ico

inline constexpr int kDialogMain = 135;
inline constexpr int kDialogAdapter = 139;
inline constexpr int kDialogLogin = 159;

std::span<const plat::DialogTemplate> DialogTemplates();

}  // namespace resources
