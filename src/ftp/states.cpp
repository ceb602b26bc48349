// SPDX-License-Identifier: Apache-2.0
// The FTP exchange's state changes and the arming of its watchdog (timer 1), by the state table.
#include "ftp/states.h"

#include <optional>
#include <string>

#include "diag/trace.h"
#include "platform/ui.h"
#include "shared/profile.h"

// The record's names of the exchange's states are the same numbers.
static_assert(run_state::FTP_GREETING == ftp::FTP_GREETING &&
              run_state::FTP_USER == ftp::FTP_USER && run_state::FTP_PASS == ftp::FTP_PASS &&
              run_state::FTP_TYPE == ftp::FTP_TYPE && run_state::FTP_PORT == ftp::FTP_PORT &&
              run_state::FTP_FILE == ftp::FTP_FILE && run_state::FTP_SEND == ftp::FTP_SEND &&
              run_state::FTP_STORED == ftp::FTP_STORED && run_state::FTP_CWD == ftp::FTP_CWD &&
              run_state::FTP_DELE == ftp::FTP_DELE && run_state::FTP_REMOVE1 == ftp::FTP_REMOVE1 &&
              run_state::FTP_REMOVE2 == ftp::FTP_REMOVE2 && run_state::FTP_QUIT == ftp::FTP_QUIT);
static_assert(!ftp::IsExchangeState(run_state::kIdle), "idle is no state of the exchange");

namespace {

plat::Window TimerWindow(plat::Window dialog) {
    return PROC_PROF.hMainWnd != nullptr ? PROC_PROF.hMainWnd : dialog;
}

}  // namespace

namespace ftp {

void EnterState(std::uint16_t state) {
    SetRunState(state);
    PROC_PROF.FtpStateReplies = 0;
    PROC_PROF.FtpCountedState = state;
}

void ArmWatchdog(plat::Window dialog, unsigned periodMs) {
    const plat::Window window = TimerWindow(dialog);
    plat::StopTimer(window, timer::kFtpWatchdog);
    plat::StartTimer(window, timer::kFtpWatchdog, periodMs);
}

void StopWatchdog(plat::Window dialog) {
    plat::StopTimer(TimerWindow(dialog), timer::kFtpWatchdog);
}

void ArmForReply(plat::Window dialog, std::uint16_t state) {
    const StateRow* row = FindState(state);
    if (row == nullptr) {
        return;
    }
    switch (row->onReply) {
        case ReplyWatchdog::kKeep:
            return;
        case ReplyWatchdog::kStart:
            DebugTrace("SetTimer 1");
            break;
        case ReplyWatchdog::kRestart:
            DebugTrace("KillTimer 1");
            DebugTrace("SetTimer 1");
            break;
    }
    ArmWatchdog(dialog, kReplyWaitMs);
}

std::optional<std::string> WatchdogLine(std::uint16_t state) {
    const StateRow* row = FindState(state);
    if (row == nullptr) {
        return std::nullopt;
    }
    return std::string(row->silenceText) + row->silenceSuffix;
}

}  // namespace ftp
