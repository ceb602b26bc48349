// SPDX-License-Identifier: Apache-2.0
// This computer's active IPv4 addresses: the addresses its own host name resolves to.
#pragma once

// Fills PROC_PROF.ActivePCIP and ActivePCIPNum in the resolver's order. Returns 0 when the
// socket library cannot be started, 1 otherwise (also when no address was found). The socket
// library is left started.
int GetActiveIP();
