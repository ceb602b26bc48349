// SPDX-License-Identifier: Apache-2.0
// The command line of flashmoor-devsim.
#pragma once

#include <string>
#include <vector>

#include "devsim/config.h"

namespace devsim {

struct CommandLine {
    Config config;
    bool help = false;
    bool version = false;  // --version: the program's own version, not the firmware's
    std::string error;     // empty when the command line was understood
};

CommandLine ParseCommandLine(const std::vector<std::string>& args);  // without the program name

std::string Usage();

}  // namespace devsim
