// SPDX-License-Identifier: Apache-2.0
#include "frontend/win32/launcher.h"

#include <windows.h>

namespace plat::win32 {

int RunLauncher(int (*appMain)()) {
    // A missing floppy or CD in a drive the tool looks at must not stop it with a system box.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    return appMain();
}

}  // namespace plat::win32
