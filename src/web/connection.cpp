#include "web/connection.h"

#include "app/profile.h"
#include "platform/net.h"

void CloseWebSocket() {
    // Until the device connection opens sockets, closing means releasing the one it left.
    if (PROC_PROF.WebConnSocket != plat::kInvalidSocket) {
        plat::SocketClose(PROC_PROF.WebConnSocket);
        PROC_PROF.WebConnSocket = plat::kInvalidSocket;
    }
    PROC_PROF.WebConnOpen = 0;
}
