// The run-end clean-up: every upgrade run ends here, and so do the Close button and a failed
// opening of the trace log.
#pragma once

// Releases what a run holds and returns the dialog to idle; safe to call any number of times.
void EnableUI();

// Ends the current run wherever it stands, before its dialog gives way to another (the login
// prompt and the new main dialog it opens): every timer of the run stopped, then EnableUI.
// Nothing of the interrupted run can act afterwards.
void AbandonRun();
