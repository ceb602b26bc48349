// SPDX-License-Identifier: Apache-2.0
// The Win32 launcher: the program's entry hands over to the tool once the process is set up.
#pragma once

namespace plat::win32 {

// Runs `appMain` and returns its exit code.
int RunLauncher(int (*appMain)());

}  // namespace plat::win32
