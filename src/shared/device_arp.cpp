// SPDX-License-Identifier: Apache-2.0
#include "shared/device_arp.h"

#include <string>

#include "platform/system.h"
#include "shared/address_text.h"
#include "shared/profile.h"

namespace {

constexpr char kArpCommand[] = "arp -d ";

}  // namespace

void ClearDeviceArpEntry() {
    JoinAddress(PROC_PROF.DEVICEIP, ".", PROC_PROF.DEVICEIPOctets);
    std::string commandLine(kArpCommand);
    commandLine.append(PROC_PROF.DEVICEIP.view());
    plat::StartHiddenProcess(commandLine, "");  // whether it could be started is not looked at
}
