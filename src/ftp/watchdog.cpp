// The FTP exchange's state changes and its watchdog (timer 1): an expiry ends the run with the
// line that the state table gives for the state the exchange was waiting in.
#include <optional>
#include <string>

#include "app/run_end.h"
#include "diag/trace.h"
#include "ftp/ftp.h"
#include "ftp/ftp_internal.h"
#include "platform/ui.h"
#include "shared/profile.h"
#include "shared/status_box.h"

namespace {

plat::Window TimerWindow(plat::Window dialog) {
    return PROC_PROF.hMainWnd != nullptr ? PROC_PROF.hMainWnd : dialog;
}

}  // namespace

namespace ftp {

void EnterState(std::uint16_t state) {
    SetRunState(state);
    // Each state the exchange enters, the same one again included, takes its replies afresh.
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

}  // namespace ftp

void OnFtpWatchdog(plat::Window dialog) {
    DebugTrace("Timer 1");
    ftp::StopWatchdog(dialog);
    const std::optional<std::string> line = ftp::WatchdogLine(PROC_PROF.Run_State);
    if (!line) {
        return;
    }
    Close_Socket(dialog);
    AppendStatus(" ");
    AppendStatus(*line);
    EnableUI();
}
