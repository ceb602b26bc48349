// SPDX-License-Identifier: Apache-2.0
// The registry, read only, below HKEY_LOCAL_MACHINE: the four operations the adapter walk uses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

struct RegistryKeyObject;
using RegistryKey = RegistryKeyObject*;  // nullptr: not open

// Opens a key by its path below HKEY_LOCAL_MACHINE ("System\\CurrentControlSet\\..."), matched
// without regard to case. nullptr when it does not exist.
RegistryKey RegistryOpen(std::string_view path, bool fullAccess);
// Name of the subkey at `index` (from 0). Subkeys come in name order without regard to case (as
// upper case), as the Windows registry keeps them, whatever order the source has. False past the
// last one or when the name does not fit a buffer of `bufferSize` bytes with its terminator.
bool RegistrySubkeyName(RegistryKey key, std::uint32_t index, std::size_t bufferSize,
                        std::string& name);
// The raw bytes of a named value, as the Windows registry stores them (a text with its
// terminator, a list of texts with its double terminator, a number as 4 little-endian bytes).
// False when the value is missing or longer than `bufferSize`.
bool RegistryValue(RegistryKey key, std::string_view name, std::size_t bufferSize,
                   std::vector<std::uint8_t>& data);
void RegistryClose(RegistryKey key);

}  // namespace plat
