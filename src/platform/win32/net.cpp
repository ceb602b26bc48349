// SPDX-License-Identifier: Apache-2.0
// Sockets on Win32: Windows Sockets itself. Error numbers are the system's own, so a trace shows
// what Winsock reported. Under Wine two differ from Windows: an accept released by closing its
// socket reports 995 instead of 10004, and a reset connection watched by WSAAsyncSelect reports
// FD_CLOSE with error 0.
#include "platform/net.h"

// winsock2.h must come before windows.h.
// clang-format off
#include <winsock2.h>
#include <windows.h>
// clang-format on

namespace plat {
namespace {

sockaddr_in ToSockaddr(const Ipv4Endpoint& endpoint) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(endpoint.port);
    address.sin_addr.s_addr = htonl(endpoint.address);
    return address;
}

SOCKET S(Socket s) {
    return static_cast<SOCKET>(s);
}

}  // namespace

int SocketLibStart(std::uint16_t versionWord) {
    WSADATA data{};
    return WSAStartup(versionWord, &data);
}

int SocketLibStop() {
    return WSACleanup() == 0 ? 0 : kSocketError;
}

int LastSocketError() {
    return WSAGetLastError();
}

Socket TcpSocket() {
    return static_cast<Socket>(socket(AF_INET, SOCK_STREAM, 0));
}

int SocketBind(Socket s, const Ipv4Endpoint& local) {
    const sockaddr_in address = ToSockaddr(local);
    return bind(S(s), reinterpret_cast<const sockaddr*>(&address), sizeof address);
}

int SocketListen(Socket s, int backlog) {
    return listen(S(s), backlog);
}

Socket SocketAccept(Socket s, Ipv4Endpoint* peer) {
    sockaddr_in from{};
    int fromLength = sizeof from;
    const SOCKET accepted = accept(S(s), reinterpret_cast<sockaddr*>(&from), &fromLength);
    if (accepted != INVALID_SOCKET && peer != nullptr) {
        peer->address = ntohl(from.sin_addr.s_addr);
        peer->port = ntohs(from.sin_port);
    }
    return static_cast<Socket>(accepted);
}

int SocketConnect(Socket s, const Ipv4Endpoint& remote) {
    const sockaddr_in address = ToSockaddr(remote);
    return connect(S(s), reinterpret_cast<const sockaddr*>(&address), sizeof address);
}

long SocketSend(Socket s, const void* data, std::size_t length) {
    return send(S(s), static_cast<const char*>(data), static_cast<int>(length), 0);
}

long SocketRecv(Socket s, void* buffer, std::size_t length) {
    return recv(S(s), static_cast<char*>(buffer), static_cast<int>(length), 0);
}

int SocketShutdown(Socket s, ShutdownHow how) {
    return shutdown(S(s), static_cast<int>(how));
}

int SocketClose(Socket s) {
    return closesocket(S(s));
}

int SocketAsyncSelect(Socket s, Window window, unsigned message, unsigned events) {
    return WSAAsyncSelect(S(s), reinterpret_cast<HWND>(window), message, static_cast<long>(events));
}

std::optional<std::uint32_t> ParseDottedAddress(std::string_view text) {
    const std::string copy(text);
    const unsigned long address = inet_addr(copy.c_str());
    // The one valid address that reads like the failure value.
    if (address == INADDR_NONE && copy != "255.255.255.255") {
        return std::nullopt;
    }
    return ntohl(address);
}

std::string FormatDottedAddress(std::uint32_t address) {
    in_addr a{};
    a.s_addr = htonl(address);
    const char* text = inet_ntoa(a);
    return text != nullptr ? std::string(text) : std::string();
}

int HostName(std::string& name) {
    char buffer[256] = {};
    if (gethostname(buffer, sizeof buffer - 1) != 0) {
        return WSAGetLastError();
    }
    name = buffer;
    return 0;
}

bool ResolveHostIPv4(const std::string& name, std::vector<std::uint32_t>& addresses) {
    addresses.clear();
    const hostent* host = gethostbyname(name.c_str());
    if (host == nullptr || host->h_addrtype != AF_INET || host->h_length != 4) {
        return false;
    }
    for (char** entry = host->h_addr_list; *entry != nullptr; ++entry) {
        in_addr a{};
        CopyMemory(&a, *entry, sizeof a);
        addresses.push_back(ntohl(a.s_addr));
    }
    return !addresses.empty();
}

}  // namespace plat
