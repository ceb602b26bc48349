// SPDX-License-Identifier: Apache-2.0
// The station: `flashmoor station` upgrades one device after another on a port, unattended, and
// keeps a result per device. Each device's upgrade is one run of this same program in a process of
// its own (the tool keeps one run's state per process): started when a device answers on the port,
// it presses Upgrade and answers questions as the station's --assume says; its record is the
// device's result.
//
// A port's loop: wait for the link and for the gateway to answer ARP with the maker's prefix, run
// the upgrade, record it, ring the bell, wait for the device to go (the link goes down, or the
// gateway is silent for kGoneAfter), and go on until --count devices or a signal.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "frontend/posix/launcher.h"

namespace plat::posix {

// How long the gateway stays silent before the device counts as gone (divided by the test timer
// divisor).
inline constexpr std::chrono::milliseconds kGoneAfter{5000};

struct StationOptions {
    std::vector<std::string> adapters;    // the ports, by interface name
    bool allMatching = false;             // and every adapter whose gateway is the maker's device
    unsigned count = 0;                   // devices to upgrade, over all ports; 0: until a signal
    std::string results;                  // one line a device appended here; empty: none
    std::string resultsFormat = "jsonl";  // jsonl | csv
    std::string ui = "plain";             // plain | tui
    Assume assume = Assume::No;
    unsigned timerDivisor = 1;
    // Options each run is given as they were given to the station.
    std::vector<std::string> runOptions;
    bool help = false;
};

bool ParseStationOptions(const std::vector<std::string>& args, StationOptions& options,
                         std::string& error);

// Runs the station; `program` is this program's path, started once a device. Returns the exit
// code: 0 once --count devices were recorded, 128+N after signal N, 2 for unusable options.
int RunStation(const StationOptions& options, const std::string& program);

const char* StationUsage();

// One device's line in the results file as CSV (the fields of kCsvFields, in that order), from its
// JSON record.
std::string CsvHeader();
std::string CsvLine(const std::string& jsonRecord);

}  // namespace plat::posix
