// SPDX-License-Identifier: Apache-2.0
// Settings of one simulated device: where it listens, what it reports, and which faults it shows.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "devsim/schedule.h"

namespace devsim {

// The maker's MAC prefix that the device's LAN address begins with. The build may replace it
// (CMake cache variable FLASHMOOR_MAKER_PREFIX); the default is a locally administered prefix
// (second-lowest bit of the first octet set), so no real maker's range is claimed.
#ifdef FLASHMOOR_MAKER_PREFIX
inline constexpr const char* kDefaultMakerPrefix = FLASHMOOR_MAKER_PREFIX;
#else
inline constexpr const char* kDefaultMakerPrefix = "0E:AF:C4";
#endif

// The three layouts of the status page that the tool knows how to read.
enum class PageStyle {
    kScript,     // script variables: st_lan_mac[0] = "...", st_sw_ver = "..."
    kTable0809,  // table cells "<TD ID=MacAddress_Value-3>..." plus the version variables
    kTableOld,   // plain "<TD>" table after a blue "LAN" label, plus the version variable
};

// Where the padding of an over-long status page goes.
enum class LongPage {
    kOff,
    kTail,  // markers first, padding after them: the page still reads within 16000 bytes
    kHead,  // padding first: the markers lie beyond the first 16000 bytes
};

// What the device does once it has reached its fault point (--fault-at KIND:N:ACTION).
enum class FaultAction {
    kRefuse,  // FTP: "421 Service not available, closing control connection." and a close;
              // web: "HTTP/1.1 503 Service Unavailable"
    kSilent,  // nothing is answered; the connection stays open until the peer closes it
    kDrop,    // the connection is closed without an answer
};

// The point at which the device breaks: the N-th time KIND happens since the device started.
// From there on every exchange, on both servers and across reboots, gets the action.
struct FaultPoint {
    // An FTP command verb in upper case ("STOR"), "greeting" (a new FTP control connection),
    // "data" (a STOR's data connection, just after its "150"), or a web path ("/doc/home.htm").
    // Empty: no fault point.
    std::string kind;
    int nth = 1;
    FaultAction action = FaultAction::kRefuse;
};

// "KIND:N:ACTION" with ACTION refuse, silent or drop and N from 1; nullopt when malformed.
std::optional<FaultPoint> ParseFaultPoint(std::string_view text);
const char* FaultActionName(FaultAction action);

// Each fault is off by default.
struct Faults {
    bool noGreeting = false;            // FTP: no "220" greeting on a new control connection
    bool rejectPass = false;            // FTP: every PASS answers 530
    bool abortTransfer = false;         // FTP: 451 instead of "226 Transfer complete", file dropped
    bool mergeTransferReplies = false;  // FTP: 150 and 226 in one write, before the data
    std::chrono::milliseconds replyDelay{0};  // before every FTP reply and every web answer
    int refuseWebConnections = 0;             // the first N web connections are reset at once
    bool always401 = false;                   // every web request answers 401
    bool status404 = false;                   // the status page answers 404
    bool foreignMac = false;                  // the LAN MAC does not carry the maker prefix
    bool lowercaseMac = false;                // the LAN MAC is written in lower-case hexadecimal
    LongPage longPage = LongPage::kOff;       // a status page longer than 16000 bytes
    bool neverReturn = false;                 // after a reboot the device stays unreachable
    bool closeAfterLogin = false;             // FTP: the control connection is closed after "230"
    std::size_t dropDataAfter = 0;  // FTP: the data connection is reset after this many bytes
    // FTP: every reply goes out in two writes, the first of this many bytes (at most all but the
    // last byte); 0 keeps each reply in one write.
    std::size_t splitReplies = 0;
    bool joinLoginReplies = false;      // FTP: greeting, 331 and 230 in one write, before USER
    bool multilineGreeting = false;     // FTP: the greeting is a "220-" reply of three lines
    bool openingBeforeConnect = false;  // FTP: STOR answers 150 first, then connects
    bool refuseStore = false;           // FTP: every STOR answers 550, no data connection
    bool longGreeting = false;          // FTP: a greeting line of 20000 bytes
    // Web: every answer in several writes, kCutAnswerPause apart: the header apart from the body,
    // and the body cut in the middle of each marker the tool looks for and of the texts they
    // lead to (MAC, version, customer version).
    bool cutAnswers = false;
    FaultPoint faultAt;  // where the device breaks; see FaultPoint
};

// The pause between the pieces of a cut answer: longer than the tool waits before it reads, so
// that each piece arrives with a read of its own.
inline constexpr std::chrono::milliseconds kCutAnswerPause{700};

struct Config {
    std::string address;  // the only address the device binds; required, never 0.0.0.0
    std::uint16_t webPort = 80;
    std::uint16_t ftpPort = 21;
    std::string storageDir;   // the device's flash: a directory of its own per device; required
    std::string journalPath;  // JSON lines; empty: kept in memory only

    std::string webUser = "admin";
    std::string webPassword = "tulipcat";
    std::string ftpUser = "admin";
    std::string ftpPassword = "tulipcat";

    std::string firmwareVersion = "USB_080902_REL9";
    std::string customerVersion;  // empty: the page carries no customer version
    // Non-empty: every reboot ends with the status page showing this version, whatever image was
    // stored (a device that comes back with another firmware than the one sent).
    std::string versionAfterReboot;
    // Images without our header (a vendor's real firmware), by the file name they are stored
    // under (matched without regard to letter case), with the version each carries: a stored file
    // of such a name makes that version pending, as a headed image does with its own.
    std::vector<std::pair<std::string, std::string>> imageVersions;
    PageStyle pageStyle = PageStyle::kTable0809;
    std::string makerPrefix = kDefaultMakerPrefix;  // "XX:XX:XX", upper-case hexadecimal
    std::string macSuffix = "5E:A7:C3";             // the last three octets of the LAN MAC
    bool missingPage402 = false;  // answer missing pages with "402 Site or Page Not Found"

    std::chrono::milliseconds rebootTime{5000};  // how long a reboot keeps the device away
    Faults faults;
    // The fault schedule (--faults FILE); the switches of `faults` join it when the device starts.
    std::vector<ScheduledFault> schedule;

    // Tests only: called with the announced endpoint just before the device opens a data
    // connection, so that a test can act at that moment (another host connecting first).
    std::function<void(const std::string& address, std::uint16_t port)> beforeDataConnect;
};

// Empty when the configuration can be used; otherwise what is wrong with it.
std::string CheckConfig(const Config& config);

// The LAN MAC address that the status page shows, faults applied.
std::string LanMac(const Config& config);

}  // namespace devsim
