// SPDX-License-Identifier: Apache-2.0
// What the FTP client's files share among themselves: the states and the watchdog (states.h), the
// named senders behind Send_Packet, and the data connection's hand-over.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "firmware/script_text.h"
#include "ftp/states.h"
#include "platform/types.h"
#include "shared/profile.h"

namespace ftp {

// The watchdog periods of one stored file, by its name. They are the script's own
// (firmware/script_text.h), which also tells, when the script is loaded, whether each file can
// go out within its period at the pace below.
inline constexpr unsigned kStoreWaitMs = script::kStoreWaitMs;
inline constexpr unsigned kLargeStoreWaitMs = script::kLargeStoreWaitMs;
inline constexpr unsigned kImageStoreWaitMs = script::kImageStoreWaitMs;

// The commands and the chunk that Send_Packet's codes stand for, one sender each, named by what
// it sends. Each returns 1 when it was handed to the socket, 0 when a failure has ended the run
// (reported on the status line, the sockets closed, the dialog given back, Run_State idle).
//
// The login: each command moves the exchange on once it is out, USER to FTP_USER, PASS (the
// login password setting, never traced) to FTP_PASS, TYPE I to FTP_TYPE.
int SendUser(plat::Window dialog);
int SendPass(plat::Window dialog);
int SendType(plat::Window dialog);
// A put step's PORT, announcing the next data port (BuildPortText): the watchdog is re-armed
// with the reply period, and the exchange enters FTP_PORT once the command is out.
int SendPort(plat::Window dialog);
// In FTP_FILE: the data socket made ready and its accept started, then "STOR fileName", with
// the watchdog bounding the whole transfer by the file's period (StoreWatchdogMs).
int SendStore(plat::Window dialog, std::string_view fileName);
// In FTP_SEND: the chunk buffer's ChunkLength bytes on the data connection, at the pace; the
// empty chunk ends the file.
int SendChunk(plat::Window dialog);
// The commands that a reply period bounds but no expected text judges: each enters its state
// first (FTP_CWD, FTP_DELE, FTP_REMOVE1, FTP_REMOVE2, FTP_QUIT) and re-arms the watchdog.
int SendCwd(plat::Window dialog, std::string_view directory);
int SendDele(plat::Window dialog, std::string_view fileName);
int SendRemovalCwd(plat::Window dialog);   // "CWD DOC"
int SendRemovalDele(plat::Window dialog);  // "DELE default.htm"
int SendQuit(plat::Window dialog);

// Starts the thread that accepts the device's data connection on the listening socket.
void StartDataAccept(plat::Window dialog);

// Shuts down and closes the data connection and its listening socket after a stored file.
void CloseDataSockets();

// A command line of the control connection: the verb, the argument and the line end, within the
// 128-byte command buffer (terminator included) whatever the argument's length.
std::string CommandLine(std::string_view verb, std::string_view argument);

// The local port of the control connection and of the data listening socket for a port counter,
// each within its own range whatever the counter (kFtpControlPortCount and kFtpDataPortCount
// ports), and the counter that follows one: it goes round its range, so the ports do too. A port
// comes round again after its whole range, 33 control connections or 194 stored files later; its
// last connection may then still be in TIME_WAIT, and the bind succeeds all the same, as Windows
// lets it.
inline std::uint16_t ControlPortOf(std::uint16_t counter) {
    return static_cast<std::uint16_t>(kFtpControlPortBase + counter % kFtpControlPortCount);
}
inline std::uint16_t DataPortOf(std::uint16_t counter) {
    return static_cast<std::uint16_t>(kFtpDataPortBase + counter % kFtpDataPortCount);
}
inline std::uint16_t NextControlCounter(std::uint16_t counter) {
    return static_cast<std::uint16_t>((counter % kFtpControlPortCount + 1) % kFtpControlPortCount);
}
inline std::uint16_t NextDataCounter(std::uint16_t counter) {
    return static_cast<std::uint16_t>((counter % kFtpDataPortCount + 1) % kFtpDataPortCount);
}

// The text the PORT command announces for this computer's address texts and the data port
// counter: "o1,o2,o3,o4" and the whole command line. The port is the one the next data listening
// socket binds (DataPortOf), as its two numbers: 8 and at most 255.
struct PortText {
    std::string address;
    std::string line;
};
PortText BuildPortText(const AddressParts& pcOctets, std::uint16_t dataPortCounter);

// The watchdog period for storing the file of this name (exact, case-sensitive).
unsigned StoreWatchdogMs(std::string_view fileName);

// The pace of a stored file's chunks on the data connection, in microseconds of the pause clock.
// Chunk k (counted from 0) is due at the schedule's start plus k gaps, and never sooner than one
// gap after the chunk before it went out: no two chunks ever leave closer together than the gap.
// A chunk never leaves before it is due, so one that left late moves every later one by as much;
// the schedule is never caught up by sending chunks closer together. What the schedule gains over
// a fixed pause after each send is that the send and the message service between two chunks take
// their time out of the gap instead of adding it.
inline constexpr std::uint64_t kChunkGapUs = script::kStoreChunkGapMs * 1000;
static_assert(kChunkSize == script::kStoreChunkBytes,
              "the load's size check reckons with this chunk");
struct ChunkPace {
    std::uint64_t startUs = 0;     // when chunk 0 is due
    std::uint64_t sentChunks = 0;  // chunks gone out so far: the next one's index
    std::uint64_t lastSendUs = 0;  // when the last of them went out (with sentChunks > 0)
};
// When the next chunk may go out.
std::uint64_t NextChunkDeadline(const ChunkPace& pace);

}  // namespace ftp
