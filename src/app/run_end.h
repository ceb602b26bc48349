// SPDX-License-Identifier: Apache-2.0
// The run's end: every upgrade run ends here, and so do the Close button and a failed opening of
// the trace log. This is the one header of the application that the subsystems below it include:
// a routine that fails, or the step that confirms the upgrade, ends the run itself.
#pragma once

#include "platform/types.h"

// Releases what a run holds and returns the dialog to idle; safe to call any number of times.
void EnableUI();

// Ends the current run wherever it stands, before its dialog gives way to another (the login
// prompt and the new main dialog it opens): every timer of the run stopped, then EnableUI.
// Nothing of the interrupted run can act afterwards.
void AbandonRun();

// The end of a confirmed upgrade: closes both connections, fills the progress bar, shows the
// success box and the summary line, and ends the run.
void ReportUpgradeComplete(plat::Window dialog);

// After a run abandoned for a refused login, once the operator has given a new password: a fresh
// main dialog (modal, owned by nobody) takes the device up again; returns when it closes.
void OpenFreshMainDialog();
