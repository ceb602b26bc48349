// SPDX-License-Identifier: Apache-2.0
// The Windows program's entry. The tool reads no command line.
#include <windows.h>

#include "frontend/win32/launcher.h"
#include "platform/app_entry.h"

int WINAPI WinMain(HINSTANCE /*instance*/, HINSTANCE /*previous*/, LPSTR /*commandLine*/,
                   int /*show*/) {
    return plat::win32::RunLauncher(AppMain);
}
