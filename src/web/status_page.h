// The reading of the device's status page answer on the web connection.
#pragma once

// Reads the answer: 1 when it was handled and what it held is in PROC_PROF, 0 when the reading
// failed and has been reported to the operator.
int ReadStatusPage();
