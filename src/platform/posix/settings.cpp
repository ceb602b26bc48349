// SPDX-License-Identifier: Apache-2.0
#include "platform/posix/settings.h"

namespace plat::posix {

Settings& CurrentSettings() {
    static Settings settings;
    return settings;
}

}  // namespace plat::posix
