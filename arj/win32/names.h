// SPDX-License-Identifier: Apache-2.0
// Which path components the Windows file layer writes. The archive reader already refuses
// absolute names, drive letters and ".."; Windows adds its own ways for a name to mean something
// else than it says: separators and stream colons inside a component, trailing dots and spaces
// that the system strips (so "x." overwrites "x" and ".. " climbs out), characters the file
// system cannot store, and device names (NUL, CON, COM1, ... with any extension) that open a
// device instead of a file.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace arj::win32 {

// Why Windows would not store `component` under that exact name inside the destination, or
// nothing when it would.
std::optional<std::string> WindowsNameProblem(std::string_view component);

}  // namespace arj::win32
