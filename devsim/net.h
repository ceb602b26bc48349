// SPDX-License-Identifier: Apache-2.0
// Small POSIX socket helpers of the device simulator.
#pragma once

#include <netinet/in.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace devsim::net {

// A listening TCP socket bound to exactly this address and port; throws on failure.
int Listen(const std::string& address, std::uint16_t port);

// Sends all bytes, normally in a single call (more only when the socket takes less); false when
// the peer is gone.
bool SendAll(int fd, std::string_view data);

// Connects from `fromAddress` (any port) to the endpoint, giving up after the timeout.
// Returns the socket or -1, with errno set.
int ConnectFrom(const std::string& fromAddress, const sockaddr_in& to,
                std::chrono::milliseconds timeout);

// Closes so that the peer sees a reset rather than an orderly end.
void CloseWithReset(int fd);

std::string Endpoint(const sockaddr_in& addr);  // "a.b.c.d:port"
std::optional<sockaddr_in> PeerOf(int fd);
std::optional<sockaddr_in> LocalOf(int fd);

std::optional<std::string> DecodeBase64(std::string_view text);

}  // namespace devsim::net
