// SPDX-License-Identifier: Apache-2.0
// The record of each program run: one JSON object (--report, and the history under the state
// directory) and a copy of the run's trace log kept there under a timestamped name. Nothing secret
// goes in: the tool's traces and status lines never hold a password, and the record takes only
// what they and the dialogs showed.
#pragma once

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace plat::posix {

struct RunRecord {
    std::chrono::system_clock::time_point start;
    std::chrono::system_clock::time_point end;
    std::string adapter;
    std::string pcAddress;
    std::string deviceAddress;
    std::string deviceMac;
    std::string versionBefore;
    std::string versionAfter;  // empty: not known (the device never showed one after the upgrade)
    std::string target;
    int upgradePath = 0;  // 0: no path was decided
    std::string outcome;
    int outcomeCode = 0;
    std::string stage = "none";  // the furthest the run came with the device (StageName)
    int exitCode = 0;
    std::string message;  // the message that told the outcome
    std::vector<std::string> statusLines;
    std::string traceLog;  // the kept copy of the trace log; empty when there was none
    std::vector<std::string> notes;
};

// $XDG_STATE_HOME/flashmoor, else ~/.local/state/flashmoor.
std::string StateDirectory();

// The record as one line of JSON.
std::string RecordJson(const RunRecord& record);

// Appends one line; false with the reason.
bool AppendRecordLine(const std::string& path, const std::string& line, std::string& error);

// Copies the trace log under DIR/logs with a name made from the start time, readable by the user
// alone; returns the copy's path, or "" when there is no log. Only the newest kKeptLogs copies are
// kept.
inline constexpr std::size_t kKeptLogs = 100;
std::string KeepTraceLog(const std::string& traceLog, const std::string& stateDirectory,
                         std::chrono::system_clock::time_point start);

// The history file under the state directory.
std::string HistoryFile(const std::string& stateDirectory);

// Lists the runs of the history, one a line, oldest first; a field that is missing or of another
// kind shows as "-". A line that is no record is named on `err` and passed over. Returns the
// number listed.
int PrintHistory(std::FILE* out, std::FILE* err, const std::string& stateDirectory);

// UTC, as 2026-01-31T12:34:56Z.
std::string IsoTime(std::chrono::system_clock::time_point t);

}  // namespace plat::posix
