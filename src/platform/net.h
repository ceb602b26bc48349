// SPDX-License-Identifier: Apache-2.0
// Sockets with the semantics of Windows Sockets: a start/stop count for the library, TCP sockets,
// asynchronous notification of socket events to a window, and Winsock error numbers (the trace
// prints them, so both backends report the same numbers).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/types.h"

namespace plat {

using Socket = std::uintptr_t;
inline constexpr Socket kInvalidSocket = ~Socket{0};
inline constexpr int kSocketError = -1;

// Events for SocketAsyncSelect; a notification carries the socket in the first parameter and
// the event in the low word, an error number in the high word of the second.
inline constexpr unsigned kFdRead = 0x01;
inline constexpr unsigned kFdWrite = 0x02;
inline constexpr unsigned kFdOob = 0x04;
inline constexpr unsigned kFdAccept = 0x08;
inline constexpr unsigned kFdConnect = 0x10;
inline constexpr unsigned kFdClose = 0x20;

// Winsock error numbers.
namespace wsa {
inline constexpr int kInterrupted = 10004;  // blocking call cancelled (socket closed)
inline constexpr int kBadSocket = 10009;
inline constexpr int kAccessDenied = 10013;
inline constexpr int kFault = 10014;
inline constexpr int kInvalid = 10022;
inline constexpr int kTooManySockets = 10024;
inline constexpr int kWouldBlock = 10035;
inline constexpr int kInProgress = 10036;
inline constexpr int kAlready = 10037;
inline constexpr int kNotSocket = 10038;
inline constexpr int kAddressFamily = 10047;
inline constexpr int kAddressInUse = 10048;
inline constexpr int kAddressNotAvailable = 10049;
inline constexpr int kNetworkDown = 10050;
inline constexpr int kNetworkUnreachable = 10051;
inline constexpr int kConnectionAborted = 10053;
inline constexpr int kConnectionReset = 10054;
inline constexpr int kNoBuffers = 10055;
inline constexpr int kIsConnected = 10056;
inline constexpr int kNotConnected = 10057;
inline constexpr int kShutdown = 10058;
inline constexpr int kTimedOut = 10060;
inline constexpr int kConnectionRefused = 10061;
inline constexpr int kHostUnreachable = 10065;
inline constexpr int kNotInitialised = 10093;
inline constexpr int kHostNotFound = 11001;
}  // namespace wsa

enum class ShutdownHow { Receive = 0, Send = 1, Both = 2 };

struct Ipv4Endpoint {
    std::uint32_t address = 0;  // host byte order; 0 is "any"
    std::uint16_t port = 0;
};

// The socket library: each successful start must be matched by one stop. While the count is 0
// socket calls fail with wsa::kNotInitialised; the last stop closes every open socket.
int SocketLibStart(std::uint16_t versionWord);  // 0 or an error number
int SocketLibStop();                            // 0 or kSocketError
int LastSocketError();

Socket TcpSocket();  // blocking until SocketAsyncSelect registers it
int SocketBind(Socket s, const Ipv4Endpoint& local);
int SocketListen(Socket s, int backlog);
// Blocks on a blocking socket until a connection arrives. Only closing the socket from another
// thread releases the wait: the accept then fails, with wsa::kInterrupted as Windows Sockets
// documents it (Wine reports 995, "operation aborted", instead; the Win32 backend passes on what
// the system reports). Shutting a listening socket down releases nothing. `peer`, when given,
// receives the address the connection comes from.
Socket SocketAccept(Socket s, Ipv4Endpoint* peer = nullptr);
int SocketConnect(Socket s, const Ipv4Endpoint& remote);
long SocketSend(Socket s, const void* data, std::size_t length);
long SocketRecv(Socket s, void* buffer, std::size_t length);
// A listening socket is not connected: its shutdown fails with wsa::kNotConnected and changes
// nothing.
int SocketShutdown(Socket s, ShutdownHow how);
int SocketClose(Socket s);
// Registers the socket for notification of `events` to `window` as `message` and makes it
// non-blocking; events 0 cancels the registration.
int SocketAsyncSelect(Socket s, Window window, unsigned message, unsigned events);

// Dotted-decimal conversion (inet_addr / inet_ntoa); nullopt for a malformed text.
std::optional<std::uint32_t> ParseDottedAddress(std::string_view text);
std::string FormatDottedAddress(std::uint32_t address);

// The computer's host name (0 or an error number) and the IPv4 addresses it resolves to, in the
// resolver's order. For the computer's own name this is its configured addresses.
int HostName(std::string& name);
bool ResolveHostIPv4(const std::string& name, std::vector<std::uint32_t>& addresses);

}  // namespace plat
