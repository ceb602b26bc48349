// SPDX-License-Identifier: Apache-2.0
// The timers of the web exchange: the watchdog and retry of every connection attempt (15), the
// reading after the final request (16) and the reading after the interlude's request (21).
#include "app/controller.h"
#include "app/decision.h"
#include "app/run_end.h"
#include "app/web_events.h"
#include "diag/trace.h"
#include "platform/system.h"
#include "platform/ui.h"
#include "shared/catalogue.h"
#include "shared/device_arp.h"
#include "shared/profile.h"
#include "shared/status_box.h"
#include "web/connection.h"
#include "web/status_page.h"

namespace {

// Attempts after the last reset that are retried; the next expiry gives up.
constexpr std::uint16_t kLastRetriedCheck = 23;

}  // namespace

void OnWebWatchdog(plat::Window dialog) {
    DebugTrace("Timer 15 in %d", static_cast<int>(PROC_PROF.Run_State));
    DebugTrace("CheckTimes = %d", static_cast<int>(PROC_PROF.CheckTimes));
    plat::StopTimer(dialog, timer::kWebWatchdog);
    if (StatusAnswerAtWatchdog(dialog)) {
        return;
    }
    if (PROC_PROF.CheckTimes <= kLastRetriedCheck) {
        ++PROC_PROF.CheckTimes;
        ConnectWeb();
        return;
    }
    if (PROC_PROF.FirmwareSent == 0) {
        PROC_PROF.VersionUnknown = 1;
        if (DecideUpgradePath(dialog) == 0) {
            EnableUI();
        }
        return;
    }
    PROC_PROF.CheckTimes = 0;
    plat::StopTimer(dialog, timer::kProgressStep);
    CloseWebSocket();
    ClearDeviceArpEntry();
    const char* text = CatalogueText(msg::kNoResponse);
    plat::ShowMessageBox(dialog, text, CatalogueText(msg::kEthernetError),
                         {plat::BoxButtons::Ok, plat::BoxIcon::Error, true},
                         plat::SystemDefaultLanguage());
    AppendStatus(text);
    SetRunState(run_state::kIdle);
    EnableUI();
}

void OnAfterReboot(plat::Window dialog) {
    DebugTrace("Timer 16");
    plat::StopTimer(dialog, timer::kAfterReboot);
    CloseWebSocket();
    ClearDeviceArpEntry();
    PROC_PROF.CheckTimes = 0;
    SetRunState(run_state::GetMAC);
    ForgetEarlierReading();
    ConnectWeb();
}

void OnAfterInterlude(plat::Window dialog) {
    plat::StopTimer(dialog, timer::kAfterInterlude);
    DebugTrace("Timer 21");
    CloseWebSocket();
    SetRunState(run_state::PutUpdateHtm_2);
    PROC_PROF.CheckTimes = 0;
    ForgetEarlierReading();
    ConnectWeb();
}
