// SPDX-License-Identifier: Apache-2.0
// The upgrade controller: the window timers of a run and the end of the package extractor, all
// delivered to the main dialog's procedure.
#pragma once

#include "platform/types.h"

// An expiry of one of the main dialog's timers.
void OnRunTimer(plat::Window dialog, unsigned timerId);

// The extractor started by the run has ended (WM_EXTRACTOR_DONE). Once no extractor runs, the
// package is looked for at once instead of at the next readiness poll; a failed extraction, or
// an extraction that left no package, ends the run at once.
void OnExtractorEnded(plat::Window dialog, unsigned exitCode);

// The package is unpacked and recognised; the run goes on with the reading of the device.
void StartDeviceReading();

// The timers the web exchange arms, one handler each: the web watchdog and retry (timer 15), the
// reading after the reboot request (timer 16) and the reading after the interlude's request
// (timer 21). The FTP watchdog (timer 1) is the FTP client's own (ftp/ftp.h).
void OnWebWatchdog(plat::Window dialog);
void OnAfterReboot(plat::Window dialog);
void OnAfterInterlude(plat::Window dialog);
