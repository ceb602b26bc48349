// The asynchronous web connection to the device's port 80.
#pragma once

// Closes the web connection when it is open and marks it closed.
void CloseWebSocket();
