// The processes StartHiddenProcess started (the extractor, the arp command) that have not ended.
#pragma once

#include <chrono>

namespace plat::posix {

// Asks each of them to end (SIGTERM; SIGKILL for one still there halfway through `bound`) and
// waits until every one has ended, at most `bound`. True when none is left. Used before the
// program ends in the middle of a run, so that no extractor goes on writing the tree that the
// clean-up removes.
bool EndStartedProcesses(std::chrono::milliseconds bound);

}  // namespace plat::posix
