// SPDX-License-Identifier: Apache-2.0
// Adapter discovery: the network adapters whose configured address is one of this computer's
// active addresses, read from the registry in the layout of the NT or of the 9x family.
#pragma once

#include <cstdint>
#include <string_view>

#include "shared/profile.h"

// OsVersionId values (set at start-up from the operating-system version).
inline constexpr std::uint16_t kOsWindows98 = 31;
inline constexpr std::uint16_t kOsWindowsMe = 32;
inline constexpr std::uint16_t kOsWindows2000 = 33;
inline constexpr std::uint16_t kOsWindowsXp = 34;

// Fills PROC_PROF.NetAdapters and NetAdapterNum from the registry, matching the adapters'
// addresses against PROC_PROF.ActivePCIP. Returns 1 when at least one adapter was found.
int Get_Regedit();

// Splits a dotted text at its first three dots: the text before the first dot, between the
// first and the second, between the second and the third, and everything after the third.
// Parts a text does not have stay empty; a part longer than 4 characters is cut.
AddressParts SplitAddress(std::string_view dotted);
