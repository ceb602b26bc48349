// What the FTP client's files share among themselves: the one place that changes the exchange's
// state, the watchdog arming, and the data connection's hand-over.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/profile.h"
#include "platform/types.h"

namespace ftp {

// The watchdog periods: the greeting, each further reply, and one stored file by its name.
inline constexpr unsigned kGreetingWaitMs = 10000;
inline constexpr unsigned kReplyWaitMs = 5000;
inline constexpr unsigned kStoreWaitMs = 20000;
inline constexpr unsigned kLargeStoreWaitMs = 50000;
inline constexpr unsigned kImageStoreWaitMs = 100000;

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

// The text the PORT command announces for this computer's address texts and the data port
// counter: "o1,o2,o3,o4" and the whole command line.
struct PortText {
    std::string address;
    std::string line;
};
PortText BuildPortText(const AddressParts& pcOctets, std::uint16_t dataPortCounter);

// The watchdog period for storing the file of this name (exact, case-sensitive).
unsigned StoreWatchdogMs(std::string_view fileName);

}  // namespace ftp
