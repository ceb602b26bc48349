// SPDX-License-Identifier: Apache-2.0
// The reading of the device's status page answer on the web connection.
#pragma once

// Begins the answer to a status page request on the current web connection.
void StartStatusAnswer();
// True while the answer on the current web connection is awaited (begun and not yet examined).
bool StatusAnswerAwaited();
// At the watchdog's expiry: takes in what has arrived and tells whether the awaited answer has
// begun. Such an answer (short of its announced length, or without a length on a connection the
// device keeps) is examined as it stands.
bool StatusAnswerBegun();
// Takes in what has arrived of the answer, on each read or close notice: 1 when the answer is
// whole, or fills the bytes that are kept, and ReadStatusPage examines it next; 0 while more of
// it is to come.
int ReceiveStatusAnswer();
// Examines the whole answer: 1 when it was handled and what it held is in PROC_PROF, 0 when the
// reading failed and has been reported to the operator.
int ReadStatusPage();
// At the start of each reading: nothing that an earlier reading found (MAC address, version,
// customer version) stands for what this one finds.
void ForgetEarlierReading();
// False when the last examined answer was read only in part: short of its announced length, ended
// by neither a length nor the device's close, or longer than the bytes that are kept.
bool LastStatusPageReadWhole();
