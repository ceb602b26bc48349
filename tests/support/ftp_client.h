// SPDX-License-Identifier: Apache-2.0
// A minimal FTP client that talks the way the upgrade tool does: exact command lines, one read
// per reply, and a listening socket of its own for each active-mode data connection.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <stdexcept>
#include <string>

namespace testsupport {

inline sockaddr_in Endpoint(const std::string& address, std::uint16_t port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    inet_pton(AF_INET, address.c_str(), &addr.sin_addr);
    return addr;
}

// A connected TCP socket, or -1.
inline int ConnectTcp(const std::string& address, std::uint16_t port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in to = Endpoint(address, port);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// One read of what is there, waiting up to the timeout; empty at the end of the stream.
inline std::string ReadOnce(int fd, int timeoutMs = 10000) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0)
        return {};
    char buf[16000];
    const ssize_t n = recv(fd, buf, sizeof buf, 0);
    return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

// Everything until the peer closes.
inline std::string ReadAll(int fd) {
    std::string all;
    for (std::string part = ReadOnce(fd); !part.empty(); part = ReadOnce(fd)) all += part;
    return all;
}

inline bool SendText(int fd, const std::string& text) {
    return send(fd, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
}

class ControlConnection {
  public:
    ControlConnection(const std::string& address, std::uint16_t port)
        : fd_(ConnectTcp(address, port)) {}
    ~ControlConnection() {
        if (fd_ >= 0)
            close(fd_);
    }
    ControlConnection(const ControlConnection&) = delete;
    ControlConnection& operator=(const ControlConnection&) = delete;

    bool connected() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    std::string Read() { return ReadOnce(fd_); }
    bool Send(const std::string& line) { return SendText(fd_, line); }
    // Sends a command line and returns the one read that answers it.
    std::string Command(const std::string& line) {
        Send(line);
        return Read();
    }

  private:
    int fd_;
};

// The tool's data listening socket: bound to a local port before PORT is sent.
class DataListener {
  public:
    DataListener(const std::string& address, std::uint16_t port) {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        const sockaddr_in at = Endpoint(address, port);
        if (bind(fd_, reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0 ||
            listen(fd_, 3) != 0) {
            throw std::runtime_error("cannot listen for the data connection");
        }
    }
    ~DataListener() { close(fd_); }
    DataListener(const DataListener&) = delete;
    DataListener& operator=(const DataListener&) = delete;

    // The accepted data connection, or -1 when none came within the timeout.
    int Accept(int timeoutMs = 10000) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, timeoutMs) <= 0)
            return -1;
        return accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    }

  private:
    int fd_ = -1;
};

// Sends the file in 1420-byte chunks, as the tool does, then closes the data connection.
inline void SendFileAndClose(int data, const std::string& bytes) {
    for (std::size_t at = 0; at < bytes.size(); at += 1420) {
        if (!SendText(data, bytes.substr(at, 1420)))
            break;
    }
    shutdown(data, SHUT_WR);
    close(data);
}

}  // namespace testsupport
