// The tool's dialog templates and icon id.
#pragma once

#include <span>

#include "platform/dialog_template.h"

namespace resources {

inline constexpr int kIconApp = 102;

std::span<const plat::DialogTemplate> DialogTemplates();

}  // namespace resources
