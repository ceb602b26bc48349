// What the FTP client's files share among themselves: the one place that changes the exchange's
// state, the watchdog arming, and the data connection's hand-over.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "firmware/script_text.h"
#include "platform/types.h"
#include "shared/profile.h"

namespace ftp {

// The watchdog periods: the greeting, each further reply, and one stored file by its name.
inline constexpr unsigned kGreetingWaitMs = 10000;
inline constexpr unsigned kReplyWaitMs = 5000;
// The store periods are the script's own (firmware/script_text.h), which also tells, when the
// script is loaded, whether each file can go out within its period at the pace below.
inline constexpr unsigned kStoreWaitMs = script::kStoreWaitMs;
inline constexpr unsigned kLargeStoreWaitMs = script::kLargeStoreWaitMs;
inline constexpr unsigned kImageStoreWaitMs = script::kImageStoreWaitMs;

// Every change of Run_State made by the FTP exchange goes through here; the change itself is
// SetRunState's, the one writer of the field.
void EnterState(std::uint16_t state);

// The status line with which the watchdog's expiry in `state` ends the run (the state table's,
// next to each state's reply handling); none for a state in which the exchange awaits nothing.
std::optional<std::string> WatchdogLine(std::uint16_t state);

// (Re)starts the FTP watchdog (timer 1) on the main dialog with `periodMs`; stops it.
void ArmWatchdog(plat::Window dialog, unsigned periodMs);
void StopWatchdog(plat::Window dialog);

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
