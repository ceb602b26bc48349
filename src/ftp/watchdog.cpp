// The FTP exchange's state changes and its watchdog (timer 1): an expiry ends the run with the
// line of the state the exchange was waiting in.
#include <array>
#include <string>

#include "app/controller.h"
#include "app/profile.h"
#include "app/run_end.h"
#include "app/status_box.h"
#include "diag/trace.h"
#include "firmware/catalogue.h"
#include "ftp/ftp.h"
#include "ftp/ftp_internal.h"
#include "platform/ui.h"

namespace {

struct WatchdogLine {
    std::uint16_t state;
    const char* text;
    const char* suffix;
};

// The status line for each state in which a missing reply ends the run. The directory, delete
// and quit states are bounded too: without a line for them a device that stops answering there
// would leave the run waiting with its buttons disabled.
constexpr std::array<WatchdogLine, 13> kWatchdogLines{{
    {run_state::FTP_GREETING, fixed_msg::kCheckAdapter, ""},
    {run_state::FTP_USER, fixed_msg::kFtpUser, ""},
    {run_state::FTP_PASS, fixed_msg::kFtpPass, ""},
    {run_state::FTP_TYPE, fixed_msg::kFtpType, ""},
    {run_state::FTP_PORT, fixed_msg::kFtpPort, ""},
    {run_state::FTP_FILE, fixed_msg::kFtpStor, ""},
    {run_state::FTP_SEND, fixed_msg::kUpgradeFailed, " (4)"},
    {run_state::FTP_STORED, fixed_msg::kCannotWriteFlash, " (5).\r\n"},
    {run_state::FTP_CWD, "Error: Can not build FTP connect (CWD) !!", ""},
    {run_state::FTP_DELE, "Error: Can not build FTP connect (DELE) !!", ""},
    {run_state::FTP_REMOVE1, "Error: Can not build FTP connect (CWD) !!", ""},
    {run_state::FTP_REMOVE2, "Error: Can not build FTP connect (DELE) !!", ""},
    {run_state::FTP_QUIT, "Error: Can not build FTP connect (QUIT) !!", ""},
}};

plat::Window TimerWindow(plat::Window dialog) {
    return PROC_PROF.hMainWnd != nullptr ? PROC_PROF.hMainWnd : dialog;
}

}  // namespace

namespace ftp {

void EnterState(std::uint16_t state) {
    PROC_PROF.Run_State = state;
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
    for (const WatchdogLine& line : kWatchdogLines) {
        if (line.state == PROC_PROF.Run_State) {
            Close_Socket(dialog);
            AppendStatus(" ");
            AppendStatus(std::string(line.text) + line.suffix);
            EnableUI();
            return;
        }
    }
}
