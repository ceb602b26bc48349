// SPDX-License-Identifier: Apache-2.0
// The active-mode FTP exchange with the device: connections, commands, replies and the start of
// the FTP part of a run.
#pragma once

#include <cstdint>

#include "platform/net.h"
#include "platform/types.h"

// Opens the control connection to port 21; 1 when it is under way, 0 when it failed (reported).
int Init_ConnectSocket(plat::Window dialog);
// Binds and listens on the data socket for one stored file; 1 listening, 0 failed (reported).
int Init_DataSocket(plat::Window dialog);
// Closes every FTP socket, stops timers 1 and 2, ends the socket library use and sets Run_State 0.
void Close_Socket(plat::Window dialog);
// Sends the command (or file chunk) of `code`, one of the FTP states, by its named sender
// (ftp_internal.h); 1 when it was handed to the socket, 0 when a failure has ended the run.
int Send_Packet(plat::Window dialog, std::uint16_t code);
// Reads what the control socket holds and judges every whole reply gathered so far, in order;
// 0 when a failure ended the FTP part.
int Receive_Packet(plat::Window dialog, plat::Socket socket);
// The device closed the control connection `socket` (FD_CLOSE): what it sent before the close is
// read and judged, the last bytes as a reply of their own even without a line end.
void OnControlClosed(plat::Window dialog, plat::Socket socket);
// Loads the script and starts the FTP part of a run.
void StartFtpUpgrade(plat::Window dialog);
// A new control connection within a run (after the web interlude, for the removal sequence),
// awaited under the greeting watchdog; 1 under way, 0 when it failed and the run has ended.
int ReconnectFtp(plat::Window dialog);

// The FTP watchdog (timer 1) expired: in a state that awaits a reply the run ends with that
// state's status line; in any other state nothing more happens.
void OnFtpWatchdog(plat::Window dialog);

// The accept thread of the data connection failed with `error` (WM_FTP_ACCEPT_FAILED): reports
// the put line being executed and closes the FTP sockets, on the dialog thread.
void OnDataAcceptFailed(plat::Window dialog, int error);
