// SPDX-License-Identifier: Apache-2.0
// The device's fault schedule: faults as data. Each entry names an exchange by kind and by count
// ("the 2nd STOR", "the first status page after the first reboot") and what the device does
// there. The format, one fault a line, is described in devsim/README.md.
#pragma once

#include <climits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace devsim {

enum class FaultAction;
struct Config;

enum class Act {
    kRefuse,        // FTP: 421 and a close; web: 503
    kReset,         // the connection is reset (RST) without an answer
    kDrop,          // the connection is closed without an answer
    kSilent,        // nothing is answered; the connection stays open until the peer closes it
    kDelay,         // the answer comes `number` ms late
    kSplit,         // the answer goes out in two writes, the first of `number` bytes, `pause` apart
    kCoalesce,      // greeting: greeting, 331 and 230 in one write; STOR: 150 and 226 in one
    kReply,         // `text` is answered instead ("{arg}" stands for the command's argument)
    kOpeningFirst,  // STOR: 150 first, then the data connection
    kCutData,       // data: the data connection is reset after `number` bytes
    kTakes,         // reboot: it takes `number` ms
    kNever,         // reboot: the device does not come back
    kVersion,       // reboot: the device comes back showing `text`
    kOld,           // reboot: the device comes back with the version it had before
    kBreak,         // the device breaks here: every later exchange gets `breakAction`
    // Web only: the answer's Content-Length says `number` bytes more than it sends, and the
    // connection stays open until the peer closes it.
    kOverstate,
    kTrickle,  // web: the answer goes out `number` bytes at a time, `pause` ms apart
    // Bytes without end, until the peer closes. Web: a header without a length, then filler.
    // FTP control connection: after the reply (STOR: "150" and no data connection; data: the
    // data unread) `text` and a line end over and over, or, without a text, no line end at all.
    kFlood,
    // What else the device writes on the FTP control connection:
    kNoLineEnd,  // the reply goes out without its line end, then the device closes
    kNoData,     // STOR: "150" and "226 Transfer complete", no data connection, nothing stored
};

struct ScheduledFault {
    // An FTP verb in upper case ("STOR"), "greeting", "data" (a STOR's data connection),
    // "ftp" (any FTP exchange), a web path ("/doc/home.htm"), "web" (any web connection), or
    // "reboot".
    std::string kind;
    int first = 1;  // the occurrences it acts on, counted from 1
    int last = 1;   // INT_MAX: from `first` on
    int boot = -1;  // -1: counted since start; B: counted since the B-th reboot ended
    Act act = Act::kRefuse;
    long number = 0;      // ms or bytes, by the action
    long pause = -1;      // kSplit: ms between the two writes; -1: the server's own pause
    std::string text;     // the reply text or version
    int breakAction = 0;  // kBreak: a FaultAction
    int line = 0;         // the schedule line it came from; 0: from a command-line switch
};

// One line of a schedule: nullopt for an empty line or a comment; on error `error` says why.
std::optional<ScheduledFault> ParseFaultLine(std::string_view line, std::string& error);
// A whole schedule; false with "line N: ..." in `error` for the first bad line.
bool ParseSchedule(std::string_view text, std::vector<ScheduledFault>& out, std::string& error);
const char* ActName(Act act);
// The fault switches of a configuration as entries of the schedule (fault_point.cpp).
std::vector<ScheduledFault> SwitchesAsSchedule(const Config& config);
// The entry as a schedule line (for the journal).
std::string FaultLineText(const ScheduledFault& fault);

}  // namespace devsim
