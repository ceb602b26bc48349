#include "app/web_events.h"

// The handlers come with the device connection and the FTP exchange; until then no socket is
// registered for these messages, and one that arrives is ignored.
void OnFtpSocketNotify(plat::Window /*dialog*/, plat::WParam /*socket*/,
                       plat::LParam /*eventAndError*/) {}

void OnWebSocketNotify(plat::Window /*dialog*/, plat::WParam /*socket*/,
                       plat::LParam /*eventAndError*/) {}
