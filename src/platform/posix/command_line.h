// SPDX-License-Identifier: Apache-2.0
// How the POSIX backend reads a command line for StartHiddenProcess: as Windows reads it, since
// the tool's command lines are written for Windows.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace plat {

// The words of a command line, split the way StartHiddenProcess splits it.
std::vector<std::string> SplitCommandLine(std::string_view commandLine);

}  // namespace plat
