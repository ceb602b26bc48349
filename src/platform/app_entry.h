// SPDX-License-Identifier: Apache-2.0
// The tool's entry point, called by each backend's launcher once the platform is set up.
// Returns the process exit code.
#pragma once

int AppMain();

// The exit code of a program that found another copy running in its start directory and ended
// without touching anything.
inline constexpr int kExitAnotherCopy = 4;
