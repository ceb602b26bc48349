// SPDX-License-Identifier: Apache-2.0
// The main dialog's status box: the operator's running report of a run, and the pump that keeps
// the dialog served while a long piece of work runs.
#pragma once

#include <string_view>

// Adds a line to the status box, or, while PROC_PROF.StatusPrefixMode is on, shows
// PROC_PROF.StatusPrefix followed by the text. Does nothing while the box does not exist.
// Safe to call from any thread; calls are serialised.
void AppendStatus(std::string_view text);

// Dispatches every message waiting now and returns without waiting, so that the dialog, its
// timers and socket notifications stay served during a long piece of work.
void PumpMessages();
