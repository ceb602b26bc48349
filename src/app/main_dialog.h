// SPDX-License-Identifier: Apache-2.0
// The main dialog (template 135): the tool's working window and the receiver of every timer and
// socket notification of a run.
#pragma once

#include "platform/types.h"

// Returns 0 for every message; the Close button ends the dialog with 1.
plat::MsgResult MainDlgProc(plat::Window dialog, unsigned message, plat::WParam first,
                            plat::LParam second);

// Resets the run variables for a new run and opens the trace log when it is closed.
void RunPreparation();

// The box that reports a trace log that could not be created, owned by the main dialog once
// there is one. Its callers run the run-end clean-up next and carry on without a log.
void ShowLogFailure();
