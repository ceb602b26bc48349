// The POSIX launcher: reads the command line (the tool itself reads none), sets up the backend,
// the front end and the operator, and runs the tool.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/system.h"

namespace plat::posix {

struct LauncherOptions {
    std::string ui = "plain";  // plain | tui
    std::string operatorScript;
    std::string registryFile;
    std::string driveC;
    std::string debugOutput;
    std::optional<OsVersion> osVersion;
};

// Parses the options; false with a message for an unknown or malformed one.
bool ParseLauncherOptions(const std::vector<std::string>& args, LauncherOptions& options,
                          std::string& error);

// Runs `appMain` under the options; returns its exit code (2 for a setup error).
int RunLauncher(const LauncherOptions& options, int (*appMain)());

const char* LauncherUsage();

}  // namespace plat::posix
