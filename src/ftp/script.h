// SPDX-License-Identifier: Apache-2.0
// The package's upgrade script "allftp.txt": loading it and running it step by step.
#pragma once

#include "platform/types.h"

// Loads the chosen package's script into UpgradeSeq; 1 when read, 0 when it could not be opened
// or its ISP directory steps would lead out of the package (reported, and the run ended).
int LoadUpgradeSeq();
// Executes the next script step.
void RunUpgradeSeq(plat::Window dialog);
