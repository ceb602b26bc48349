// SPDX-License-Identifier: Apache-2.0
#include "shared/profile.h"

#include <memory>

ProcProf PROC_PROF;

void SetRunState(std::uint16_t state) {
    PROC_PROF.Run_State = state;
}

void ResetProfile() {
    // Rebuilt in place: the record is far too large for a temporary on the stack.
    std::destroy_at(&PROC_PROF);
    std::construct_at(&PROC_PROF);
}
