// SPDX-License-Identifier: Apache-2.0
// The device's status page (/doc/home.htm) in its three layouts, and the HTTP answers around it.
#pragma once

#include <string>
#include <string_view>

#include "devsim/config.h"

namespace devsim {

// Past this many bytes of an answer the tool reads nothing.
inline constexpr std::size_t kToolReadLimit = 16000;

// The page body: LAN MAC (LanMac), address and the firmware version, and the customer version
// when it is not empty, in the layout and with the faults of the configuration.
std::string StatusPageBody(const Config& config, std::string_view version,
                           std::string_view customerVersion);

// A complete HTTP/1.1 answer that closes the connection.
std::string HttpAnswer(int code, std::string_view reason, std::string_view body,
                       std::string_view extraHeaders = {});

}  // namespace devsim
