// SPDX-License-Identifier: Apache-2.0
// Settings of the POSIX backend, filled by the launcher from its command line before the tool
// starts. Tests set them directly.
#pragma once

#include <string>

#include "platform/system.h"

namespace plat::posix {

struct Settings {
    std::string driveC;           // the directory that stands for c:\ .
    std::string debugOutputFile;  // debugger output goes here; empty: nowhere
    OsVersion osVersion{true, 5, 1};
    std::string registryFile;  // .reg source; empty: the live system
    // Pauses last their time divided by this. Tests of decisions that close connections (each
    // close pauses for seconds) shorten them; the program always pauses in full.
    unsigned pauseDivisor = 1;
    // Window timers run their period divided by this: tests that go through whole runs, with
    // their watchdog periods and retries, shorten them. The program keeps the full periods.
    unsigned timerDivisor = 1;
};

Settings& CurrentSettings();

}  // namespace plat::posix
