// SPDX-License-Identifier: Apache-2.0
// The processes StartHiddenProcess started (the extractor, the arp command) that have not ended.
#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace plat::posix {

// Asks each of them to end (SIGTERM; SIGKILL for one still there halfway through `bound`) and
// waits until every one has ended, at most `bound`. True when none is left. Used before the
// program ends in the middle of a run, so that no extractor goes on writing the tree that the
// clean-up removes.
bool EndStartedProcesses(std::chrono::milliseconds bound);

// Waits, at most `bound`, until every started process has ended on its own. True when none is
// left.
bool AwaitStartedProcesses(std::chrono::milliseconds bound);

// Learns of every started process's end: its command line and exit code (128 + N after signal
// N; kNotStarted when it could not be started). Called on the thread that waited for it, so the
// observer must take care of its own locking. An empty function stops the reports.
inline constexpr unsigned kNotStarted = 0xFFFFFFFEu;
void ObserveProcessEnds(
    std::function<void(const std::string& commandLine, unsigned code)> observer);

}  // namespace plat::posix
