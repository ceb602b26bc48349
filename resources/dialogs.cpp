#include "resources/dialogs.h"

namespace resources {

std::span<const plat::DialogTemplate> DialogTemplates() { return {}; }

}  // namespace resources
