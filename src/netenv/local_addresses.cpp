// SPDX-License-Identifier: Apache-2.0
#include "netenv/local_addresses.h"

#include <string>
#include <vector>

#include "diag/trace.h"
#include "platform/net.h"
#include "shared/profile.h"

namespace {

constexpr std::uint16_t kSocketVersion11 = 0x0101;
// Big5 text: the socket library cannot be opened.
constexpr char kCannotOpenWinsock[] = "\xB5\x4C\xAA\x6B\xB6\x7D\xB1\xD2 WinSock.dll !";

}  // namespace

int GetActiveIP() {
    DebugTrace("GetActiveIP");
    PROC_PROF.ActivePCIPNum = 0;
    if (plat::SocketLibStart(kSocketVersion11) != 0) {
        DebugTrace("%s", kCannotOpenWinsock);
        return 0;
    }
    std::string hostName;
    const int iRet = plat::HostName(hostName);
    DebugTrace("iRet = %d", iRet);
    if (iRet != 0) {
        return 1;
    }
    std::vector<std::uint32_t> addresses;
    if (!plat::ResolveHostIPv4(hostName, addresses)) {
        return 1;
    }
    DebugTrace("pHostIP");
    for (const std::uint32_t address : addresses) {
        if (PROC_PROF.ActivePCIPNum >= kMaxActiveAddresses) {
            break;  // the list holds 100 addresses; the rest are not kept
        }
        FixedText<128>& entry = PROC_PROF.ActivePCIP[PROC_PROF.ActivePCIPNum];
        entry = plat::FormatDottedAddress(address);
        DebugTrace("PROC_PROF.ActivePCIP[%d] = %s", static_cast<int>(PROC_PROF.ActivePCIPNum),
                   entry.c_str());
        ++PROC_PROF.ActivePCIPNum;
    }
    DebugTrace("PROC_PROF.ActivePCIPNum = %d", static_cast<int>(PROC_PROF.ActivePCIPNum));
    return 1;
}
