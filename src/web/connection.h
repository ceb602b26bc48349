// SPDX-License-Identifier: Apache-2.0
// The asynchronous web connection to the device's port 80: one at a time, from a rotating local
// port, its events posted to the main dialog as WSA_ASYNC.
#pragma once

// Starts the socket library, creates, binds and registers the web socket; 1 on success, 0 on a
// failure (traced only).
int OpenWebSocket();
// Rebuilds the credentials, opens the socket and starts the connection; the outcome arrives as a
// connect event or the watchdog (timer 15) fires.
void ConnectWeb();
// Shuts down and closes the web connection (about 3 s) and stops the socket library once for
// each start; a call with the connection closed changes nothing but its trace and pauses.
void CloseWebSocket();
