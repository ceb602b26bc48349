// The reading of the device's status page answer on the web connection.
#pragma once

// Begins the answer to a status page request on the current web connection.
void StartStatusAnswer();
// True while the answer on the current web connection is awaited (begun and not yet examined).
bool StatusAnswerAwaited();
// True when an answer without a length has begun on the current connection and the device has
// not closed it: only the watchdog's expiry ends it.
bool StatusAnswerWithoutEnd();
// Takes in what has arrived of the answer, on each read or close notice: 1 when the answer is
// whole and ReadStatusPage examines it next, 0 while more of it is to come.
int ReceiveStatusAnswer();
// Examines the whole answer: 1 when it was handled and what it held is in PROC_PROF, 0 when the
// reading failed and has been reported to the operator.
int ReadStatusPage();
