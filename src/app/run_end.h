// The run-end clean-up: every upgrade run ends here, and so do the Close button and a failed
// opening of the trace log.
#pragma once

// Releases what a run holds and returns the dialog to idle; safe to call any number of times.
void EnableUI();
