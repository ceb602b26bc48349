// SPDX-License-Identifier: Apache-2.0
// The FTP exchange's states and what the watchdog (timer 1) does in each: the state table, the
// one way the exchange changes its state, and the arming of the watchdog.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/types.h"
#include "shared/catalogue.h"

namespace ftp {

// The states of one control connection's exchange, as Run_State holds them (the traces print
// these numbers). Every state but FTP_SEND awaits one reply of the device; the codes between
// them are not used. Before FTP_GREETING and after FTP_QUIT the run is in its web states or idle.
enum State : std::uint16_t {
    FTP_GREETING = 500,  // the control connection is being opened: the greeting "220" is awaited
    FTP_USER = 501,      // USER sent: "331 Password required" is awaited
    FTP_PASS = 502,      // PASS sent: "230 User logged in" is awaited
    FTP_TYPE = 503,      // TYPE I sent: its "200" hands over to the script or the removal pass
    FTP_PORT = 505,      // a put step's PORT sent: "200 Port set okay" is awaited
    FTP_FILE = 506,      // STOR sent, the data socket listens: the device's "150" is awaited
    FTP_SEND = 507,     // the file goes out chunk by chunk; replies that come meanwhile are dropped
    FTP_STORED = 508,   // the data connection closed: the device's "Transfer complete" is awaited
    FTP_CWD = 516,      // a cd step's CWD sent: its reply decides only a trace line
    FTP_DELE = 526,     // a del step's DELE sent: its reply decides only a trace line
    FTP_REMOVE1 = 532,  // the removal pass's "CWD DOC" sent: its reply decides only a trace line
    FTP_REMOVE2 = 533,  // the removal pass's "DELE default.htm" sent: likewise
    FTP_QUIT = 536,     // QUIT sent: "221 Bye" ends the FTP part (reboot request or report)
};

// The watchdog periods: the greeting, and each further reply that the table bounds.
inline constexpr unsigned kGreetingWaitMs = 10000;
inline constexpr unsigned kReplyWaitMs = 5000;

// What a reply does with the watchdog before it is judged.
enum class ReplyWatchdog {
    kKeep,     // left as it is
    kStart,    // started with the reply period (the greeting's first re-arm)
    kRestart,  // stopped, then started with the reply period
};

// The watchdog's lines for the states that have none in the catalogue.
inline constexpr char kNoCwdReply[] = "Error: Can not build FTP connect (CWD) !!";
inline constexpr char kNoDeleReply[] = "Error: Can not build FTP connect (DELE) !!";
inline constexpr char kNoQuitReply[] = "Error: Can not build FTP connect (QUIT) !!";

// One state of the exchange and how the watchdog treats it.
struct StateRow {
    State state;
    ReplyWatchdog onReply;  // what a reply in this state does with timer 1 first
    // The status line (text and suffix) with which the watchdog's expiry ends the run.
    const char* silenceText;
    const char* silenceSuffix;
};

// Every state is bounded by the watchdog. FTP_SEND expects no reply but the store's period runs
// through it. The directory, delete and quit states have lines of their own: without them a
// device that stops answering there would leave the run waiting with its buttons disabled. A
// state without a row (the web client's, idle) neither judges replies nor ends on timer 1.
inline constexpr std::array<StateRow, 13> kStateTable{{
    {FTP_GREETING, ReplyWatchdog::kStart, fixed_msg::kCheckAdapter, ""},
    {FTP_USER, ReplyWatchdog::kRestart, fixed_msg::kFtpUser, ""},
    {FTP_PASS, ReplyWatchdog::kRestart, fixed_msg::kFtpPass, ""},
    {FTP_TYPE, ReplyWatchdog::kRestart, fixed_msg::kFtpType, ""},
    {FTP_PORT, ReplyWatchdog::kRestart, fixed_msg::kFtpPort, ""},
    {FTP_FILE, ReplyWatchdog::kKeep, fixed_msg::kFtpStor, ""},
    {FTP_SEND, ReplyWatchdog::kKeep, fixed_msg::kUpgradeFailed, " (4)"},
    {FTP_STORED, ReplyWatchdog::kKeep, fixed_msg::kCannotWriteFlash, " (5).\r\n"},
    {FTP_CWD, ReplyWatchdog::kKeep, kNoCwdReply, ""},
    {FTP_DELE, ReplyWatchdog::kKeep, kNoDeleReply, ""},
    {FTP_REMOVE1, ReplyWatchdog::kKeep, kNoCwdReply, ""},
    {FTP_REMOVE2, ReplyWatchdog::kKeep, kNoDeleReply, ""},
    {FTP_QUIT, ReplyWatchdog::kKeep, kNoQuitReply, ""},
}};

// Whether `state` is one of the table's.
constexpr bool IsExchangeState(std::uint16_t state) {
    for (const StateRow& row : kStateTable) {
        if (row.state == state) {
            return true;
        }
    }
    return false;
}

// The table's row of `state`; none for a state outside the exchange.
constexpr const StateRow* FindState(std::uint16_t state) {
    for (const StateRow& row : kStateTable) {
        if (row.state == state) {
            return &row;
        }
    }
    return nullptr;
}

// Every change of Run_State made by the FTP exchange goes through here; the change itself is
// SetRunState's, the one writer of the field. The state entered, the same one again included,
// takes its replies afresh.
void EnterState(std::uint16_t state);

// (Re)starts the FTP watchdog (timer 1) on the main dialog with `periodMs`; stops it.
void ArmWatchdog(plat::Window dialog, unsigned periodMs);
void StopWatchdog(plat::Window dialog);

// What a reply that arrives in `state` does with the watchdog (the table's onReply), traced.
void ArmForReply(plat::Window dialog, std::uint16_t state);

// The status line with which the watchdog's expiry in `state` ends the run; none for a state in
// which the exchange awaits nothing.
std::optional<std::string> WatchdogLine(std::uint16_t state);

}  // namespace ftp
