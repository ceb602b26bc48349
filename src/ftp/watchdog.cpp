// SPDX-License-Identifier: Apache-2.0
// The FTP watchdog's expiry (timer 1): the run ends with the line that the state table gives for
// the state the exchange was waiting in.
#include <optional>
#include <string>

#include "app/run_end.h"
#include "diag/trace.h"
#include "ftp/ftp.h"
#include "ftp/states.h"
#include "shared/profile.h"
#include "shared/status_box.h"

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
