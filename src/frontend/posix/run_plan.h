// SPDX-License-Identifier: Apache-2.0
// The plan of the run under way, as the Linux front ends show it: made from the profile once the
// run's path is decided and its script loaded, and the bytes stored so far.
#pragma once

#include <string>

namespace frontend {

// "3 files, 1.4 MB, then a reset to defaults; about 2 min 10 s" once the run's path is decided
// and its script loaded; empty before and between runs.
std::string RunPlanLine();
// "stored 0.4 of 1.4 MB, about 1 min 20 s left" while a run with a plan is under way; empty
// otherwise.
std::string RunProgressNote();

}  // namespace frontend
