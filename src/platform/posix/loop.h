// SPDX-License-Identifier: Apache-2.0
// The POSIX event loop of the GUI thread.
//
// Order of work in one iteration (RunOneIteration):
//   0. A termination signal that arrived since the last iteration is handed to the handler that
//      HandleTerminationSignals set (the signal handler itself only notes the signal in a pipe).
//   1. Posted messages (PostToWindow from any thread, and socket notifications) are dispatched
//      one at a time in the order they were posted; a handler may open a nested loop, which goes
//      on with the same queue.
//   2. Expired window timers are dispatched, earliest first, each at most once per iteration;
//      a timer is rearmed one period after its expiry was dispatched.
//   3. If nothing was dispatched, the agent (operator) gets its idle call.
//   4. poll() waits for the self-pipe of posted messages, the signal pipe, the registered
//      sockets and the agent's input descriptor, at most until the next timer or the agent's
//      wake-up time (not at all if something was dispatched or the caller does not wait). Socket
//      readiness becomes notification messages at the end of the queue.
// Messages for a window that no longer exists are dropped.
#pragma once

#include <poll.h>

#include <functional>
#include <vector>

namespace plat::posix {

// Returns true when it dispatched something.
bool RunOneIteration(bool mayWait);

// The socket layer's part of step 4.
void CollectSocketPollFds(std::vector<pollfd>& fds);
void ProcessSocketPollFds(const std::vector<pollfd>& fds);

// Wakes a poll() in progress (used when a message is posted from another thread).
void WakeLoop();

// From now on `signals` (SIGINT, SIGTERM, ...) no longer end the process at once: each one is
// written to a pipe by the handler, and the loop calls `onSignal` with it on the thread that runs
// the loop, at the start of its next iteration (step 0). A signal that arrives while `onSignal`
// runs waits for the next iteration. An empty function restores the default dispositions.
void HandleTerminationSignals(const std::vector<int>& signals, std::function<void(int)> onSignal);

}  // namespace plat::posix
