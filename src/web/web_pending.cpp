// Stand-ins until the device's web client is built: the connection is never opened, so nothing
// arrives and the watchdog timers are never armed.
#include "app/controller.h"
#include "diag/trace.h"
#include "web/connection.h"
#include "web/status_page.h"

int OpenWebSocket() {
    return 0;
}
void ConnectWeb() {
    DebugTrace("ConnectWeb: no device connection yet");
}
int ReadStatusPage() {
    return 0;
}

void OnWebWatchdog(plat::Window /*dialog*/) {}
void OnAfterReboot(plat::Window /*dialog*/) {}
void OnAfterInterlude(plat::Window /*dialog*/) {}
