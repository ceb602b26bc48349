// SPDX-License-Identifier: Apache-2.0
// Validation of the main dialog's address fields before a run starts.
#pragma once

#include <string_view>

// Checks this computer's last address part and the device's four parts as last copied from the
// main dialog. Returns 1 when they are acceptable; otherwise shows the first problem in an error
// box, clears and focuses the offending field where that applies, and returns 0.
int CheckSettingValue();

// The value of an address part read as the C library's atoi reads a decimal number: leading
// white space, one optional sign, then digits up to the first other character; 0 without
// digits. Values beyond the int range are held at its limits instead of overflowing.
int AddressPartValue(std::string_view text);
