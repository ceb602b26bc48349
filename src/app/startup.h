// SPDX-License-Identifier: Apache-2.0
// The program's entry: prepares the profile record, the trace log and the adapter, then runs the
// main dialog. Both launchers (the POSIX one and the Windows entry point) call AppMain.
#pragma once

#include <cstdint>

#include "platform/app_entry.h"
#include "platform/system.h"

// AppMain (declared with the launchers' entry) returns the exit code: 1 after the main dialog's
// Close button, 0 when start-up ends at an adapter message or the adapter selection is abandoned,
// kExitAnotherCopy when another copy of the program runs in the same start directory.

// OsVersionId for a version query's answer (0 for every system the adapter walk cannot read,
// and when the query failed).
std::uint16_t OsVersionIdFor(bool queried, const plat::OsVersion& version);
