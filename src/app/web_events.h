// SPDX-License-Identifier: Apache-2.0
// The socket notifications of a run, delivered to the main dialog's procedure: the FTP control
// connection's (WM_SOCKT_NOTIFY) and the web connection's (WSA_ASYNC). Each carries the socket
// in the first parameter, the event in the low and an error number in the high word of the
// second.
#pragma once

#include "platform/types.h"

void OnFtpSocketNotify(plat::Window dialog, plat::WParam socket, plat::LParam eventAndError);
void OnWebSocketNotify(plat::Window dialog, plat::WParam socket, plat::LParam eventAndError);

// At the web watchdog's expiry: a status page answer that has begun and is not yet whole (short
// of its announced length, or without a length on a connection the device keeps) is examined as
// it stands, and the run goes on from there (true); false when none has begun and the watchdog
// retries.
bool StatusAnswerAtWatchdog(plat::Window dialog);
