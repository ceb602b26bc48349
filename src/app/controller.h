// The upgrade controller: the window timers of a run and the end of the package extractor, all
// delivered to the main dialog's procedure.
#pragma once

#include "platform/types.h"

// An expiry of one of the main dialog's timers.
void OnRunTimer(plat::Window dialog, unsigned timerId);

// The extractor started by the run has ended (WM_EXTRACTOR_DONE). Once no extractor runs, the
// package is looked for at once instead of at the next readiness poll.
void OnExtractorEnded(plat::Window dialog, unsigned exitCode);

// The package is unpacked and recognised; the run goes on with the reading of the device.
void StartDeviceReading();
