// SPDX-License-Identifier: Apache-2.0
// Sockets on POSIX with the behaviour of Windows Sockets.
//
// Every descriptor is non-blocking inside; a "blocking" socket waits in poll() together with a
// wake-up descriptor of its own, so that closing it from another thread ends the wait (a blocking
// accept then fails, as it does on Windows). Shutting a listening socket down fails and leaves a
// waiting accept blocked, as on Windows (Linux itself would wake the accept). Sockets registered
// with SocketAsyncSelect are watched by the GUI thread's loop, which turns readiness into
// notification messages following the Windows rules: one FD_READ until the next recv, one FD_ACCEPT
// until the next accept, FD_WRITE after the connect and after a send that would have blocked,
// FD_CONNECT with the connect's error, FD_CLOSE once when the peer has closed.
#include "platform/net.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "platform/posix/loop.h"
#include "platform/posix/registry_source.h"
#include "platform/ui.h"

namespace plat {
namespace {

struct SocketState {
    int fd = -1;
    int wakeFd = -1;
    std::mutex fdMutex;  // held around every system call on fd, and while closing it
    std::atomic<bool> closed{false};

    // Owned by the GUI thread.
    bool async = false;
    Window window = nullptr;
    unsigned message = 0;
    unsigned events = 0;
    bool listening = false;
    bool connecting = false;
    bool connected = false;
    bool readNotified = false;
    bool acceptNotified = false;
    bool closeNotified = false;
    bool writeWanted = false;

    // The address SocketBind gave it, for the port rules of later binds (guarded by the table's
    // mutex).
    bool bound = false;
    Ipv4Endpoint local;
};

struct Table {
    std::mutex mutex;
    std::map<Socket, std::shared_ptr<SocketState>> sockets;
    Socket next = 0x100;
    std::atomic<int> libraryCount{0};
};

Table& T() {
    static Table table;
    return table;
}

thread_local int lastError = 0;

int SetError(int wsaError) {
    lastError = wsaError;
    return kSocketError;
}

int MapErrno(int e) {
    switch (e) {
        case 0:
            return 0;
        case EINTR:
            return wsa::kInterrupted;
        case EBADF:
            return wsa::kNotSocket;
        case EACCES:
        case EPERM:
            return wsa::kAccessDenied;
        case EFAULT:
            return wsa::kFault;
        case EINVAL:
            return wsa::kInvalid;
        case EMFILE:
        case ENFILE:
            return wsa::kTooManySockets;
        case EAGAIN:
        case EINPROGRESS:
            return wsa::kWouldBlock;
        case EALREADY:
            return wsa::kAlready;
        case ENOTSOCK:
            return wsa::kNotSocket;
        case EAFNOSUPPORT:
            return wsa::kAddressFamily;
        case EADDRINUSE:
            return wsa::kAddressInUse;
        case EADDRNOTAVAIL:
            return wsa::kAddressNotAvailable;
        case ENETDOWN:
            return wsa::kNetworkDown;
        case ENETUNREACH:
            return wsa::kNetworkUnreachable;
        case ECONNABORTED:
            return wsa::kConnectionAborted;
        case ECONNRESET:
            return wsa::kConnectionReset;
        case EPIPE:
            return wsa::kShutdown;
        case ENOBUFS:
        case ENOMEM:
            return wsa::kNoBuffers;
        case EISCONN:
            return wsa::kIsConnected;
        case ENOTCONN:
            return wsa::kNotConnected;
        case ETIMEDOUT:
            return wsa::kTimedOut;
        case ECONNREFUSED:
            return wsa::kConnectionRefused;
        case EHOSTUNREACH:
            return wsa::kHostUnreachable;
        default:
            return wsa::kInvalid;
    }
}

std::shared_ptr<SocketState> Find(Socket s) {
    std::lock_guard lock(T().mutex);
    auto it = T().sockets.find(s);
    return it == T().sockets.end() ? nullptr : it->second;
}

// Looks the socket up and checks the library; sets the error when it fails.
std::shared_ptr<SocketState> Use(Socket s) {
    if (T().libraryCount.load() <= 0) {
        SetError(wsa::kNotInitialised);
        return nullptr;
    }
    auto st = Find(s);
    if (st == nullptr || st->closed.load()) {
        SetError(wsa::kNotSocket);
        return nullptr;
    }
    return st;
}

sockaddr_in ToSockaddr(const Ipv4Endpoint& ep) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(ep.port);
    sa.sin_addr.s_addr = htonl(ep.address);
    return sa;
}

// Waits until fd is ready for `events` or the socket is shut down or closed. Returns 0 when
// ready, else a Winsock error.
int WaitReady(SocketState& st, short events) {
    for (;;) {
        if (st.closed.load())
            return wsa::kInterrupted;
        int fd;
        {
            // Closing from another thread changes fd under this lock; the wait itself runs
            // without it, and the wake-up descriptor ends it.
            std::lock_guard lock(st.fdMutex);
            fd = st.fd;
        }
        if (fd < 0)
            return wsa::kInterrupted;
        pollfd fds[2] = {{fd, events, 0}, {st.wakeFd, POLLIN, 0}};
        const int n = poll(fds, 2, -1);
        if (n < 0 && errno != EINTR)
            return MapErrno(errno);
        if (st.closed.load())
            return wsa::kInterrupted;
        if (n > 0 && fds[0].revents != 0)
            return 0;
        if (n > 0 && (fds[1].revents & POLLIN) != 0) {
            // Woken for nothing this wait is about: wait on.
            std::uint64_t v;
            [[maybe_unused]] ssize_t r = read(st.wakeFd, &v, sizeof v);
        }
    }
}

void Wake(SocketState& st) {
    const std::uint64_t one = 1;
    [[maybe_unused]] ssize_t r = write(st.wakeFd, &one, sizeof one);
}

void Post(SocketState& st, Socket s, unsigned event, int error) {
    if (!st.async || (st.events & event) == 0 || st.window == nullptr)
        return;
    PostToWindow(st.window, st.message, static_cast<WParam>(s),
                 MakeLParam(event, static_cast<unsigned>(error)));
}

void CloseState(Socket s, const std::shared_ptr<SocketState>& st) {
    st->closed.store(true);
    Wake(*st);
    {
        std::lock_guard lock(st->fdMutex);
        if (st->fd >= 0)
            close(st->fd);
        st->fd = -1;
    }
    {
        std::lock_guard lock(T().mutex);
        T().sockets.erase(s);
    }
    // The wake descriptor stays open until the last user lets go of the state.
}

}  // namespace

int SocketLibStart(std::uint16_t versionWord) {
    const unsigned major = versionWord & 0xFFu;
    if (major < 1)
        return wsa::kInvalid;
    T().libraryCount.fetch_add(1);
    return 0;
}

int SocketLibStop() {
    Table& t = T();
    int before = t.libraryCount.load();
    while (before > 0 && !t.libraryCount.compare_exchange_weak(before, before - 1)) {
    }
    if (before <= 0)
        return SetError(wsa::kNotInitialised);
    if (before == 1) {
        // The last stop releases every socket the process still has, as Windows does.
        std::map<Socket, std::shared_ptr<SocketState>> all;
        {
            std::lock_guard lock(t.mutex);
            all = t.sockets;
        }
        for (auto& [s, st] : all) CloseState(s, st);
    }
    return 0;
}

int LastSocketError() {
    return lastError;
}

Socket TcpSocket() {
    if (T().libraryCount.load() <= 0) {
        SetError(wsa::kNotInitialised);
        return kInvalidSocket;
    }
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        SetError(MapErrno(errno));
        return kInvalidSocket;
    }
    auto st = std::shared_ptr<SocketState>(new SocketState, [](SocketState* p) {
        if (p->wakeFd >= 0)
            close(p->wakeFd);
        delete p;
    });
    st->fd = fd;
    st->wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    std::lock_guard lock(T().mutex);
    const Socket handle = T().next;
    T().next += 4;
    T().sockets[handle] = st;
    return handle;
}

// A fixed port is bound by Winsock's rules. A port whose last connection still waits out
// TIME_WAIT may be bound again at once (Linux refuses that without SO_REUSEADDR, so a program
// started again within a minute could not take its ports back). A port that a listening socket
// holds may not (Linux refuses it even with SO_REUSEADDR). Nor may an address and port that
// another socket of this process bound and still holds, listening or not: Linux would let two
// sockets with SO_REUSEADDR share it while neither listens, so the process's own bound addresses
// are checked here, under the table's lock, so that two binds at once cannot both pass.
int SocketBind(Socket s, const Ipv4Endpoint& local) {
    auto st = Use(s);
    if (st == nullptr)
        return kSocketError;
    const sockaddr_in sa = ToSockaddr(local);
    std::lock_guard tableLock(T().mutex);
    if (local.port != 0) {
        for (const auto& [handle, other] : T().sockets) {
            if (other != st && other->bound && !other->closed.load() &&
                other->local.port == local.port && other->local.address == local.address) {
                return SetError(wsa::kAddressInUse);
            }
        }
    }
    std::lock_guard lock(st->fdMutex);
    if (local.port != 0) {
        const int on = 1;
        setsockopt(st->fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    }
    if (bind(st->fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0) {
        return SetError(MapErrno(errno));
    }
    st->bound = true;
    st->local = local;
    return 0;
}

int SocketListen(Socket s, int backlog) {
    auto st = Use(s);
    if (st == nullptr)
        return kSocketError;
    std::lock_guard lock(st->fdMutex);
    if (listen(st->fd, backlog) != 0)
        return SetError(MapErrno(errno));
    st->listening = true;
    return 0;
}

Socket SocketAccept(Socket s, Ipv4Endpoint* peer) {
    auto st = Use(s);
    if (st == nullptr)
        return kInvalidSocket;
    for (;;) {
        int fd = -1;
        int err = 0;
        {
            std::lock_guard lock(st->fdMutex);
            if (st->closed.load()) {
                err = wsa::kInterrupted;
            } else {
                sockaddr_in from{};
                socklen_t fromLength = sizeof from;
                fd = accept4(st->fd, reinterpret_cast<sockaddr*>(&from), &fromLength,
                             SOCK_NONBLOCK | SOCK_CLOEXEC);
                if (fd >= 0 && peer != nullptr) {
                    peer->address = ntohl(from.sin_addr.s_addr);
                    peer->port = ntohs(from.sin_port);
                }
                if (fd < 0)
                    err = (errno == EAGAIN || errno == EWOULDBLOCK) ? wsa::kWouldBlock
                                                                    : MapErrno(errno);
            }
        }
        if (fd >= 0) {
            st->acceptNotified = false;
            auto child = std::shared_ptr<SocketState>(new SocketState, [](SocketState* p) {
                if (p->wakeFd >= 0)
                    close(p->wakeFd);
                delete p;
            });
            child->fd = fd;
            child->wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
            child->connected = true;
            // An accepted socket inherits the listening socket's registration, as on Windows.
            child->async = st->async;
            child->window = st->window;
            child->message = st->message;
            child->events = st->events;
            std::lock_guard lock(T().mutex);
            const Socket handle = T().next;
            T().next += 4;
            T().sockets[handle] = child;
            return handle;
        }
        if (err != wsa::kWouldBlock || st->async) {
            if (err == wsa::kWouldBlock)
                st->acceptNotified = false;
            SetError(err);
            return kInvalidSocket;
        }
        const int waitErr = WaitReady(*st, POLLIN);
        if (waitErr != 0) {
            SetError(waitErr);
            return kInvalidSocket;
        }
    }
}

int SocketConnect(Socket s, const Ipv4Endpoint& remote) {
    auto st = Use(s);
    if (st == nullptr)
        return kSocketError;
    const sockaddr_in sa = ToSockaddr(remote);
    int rc;
    int e;
    {
        std::lock_guard lock(st->fdMutex);
        rc = connect(st->fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa);
        e = errno;
    }
    if (st->async) {
        // A non-blocking connect always reports would-block; its outcome comes as FD_CONNECT.
        if (rc == 0) {
            st->connected = true;
            Post(*st, s, kFdConnect, 0);
            Post(*st, s, kFdWrite, 0);
            return SetError(wsa::kWouldBlock);
        }
        if (e == EINPROGRESS) {
            st->connecting = true;
            return SetError(wsa::kWouldBlock);
        }
        if (e == ECONNREFUSED || e == ETIMEDOUT || e == EHOSTUNREACH || e == ENETUNREACH) {
            Post(*st, s, kFdConnect, MapErrno(e));
            return SetError(wsa::kWouldBlock);
        }
        return SetError(MapErrno(e));
    }
    if (rc == 0) {
        st->connected = true;
        return 0;
    }
    if (e != EINPROGRESS)
        return SetError(MapErrno(e));
    const int waitErr = WaitReady(*st, POLLOUT);
    if (waitErr != 0)
        return SetError(waitErr);
    int soError = 0;
    socklen_t len = sizeof soError;
    {
        std::lock_guard lock(st->fdMutex);
        getsockopt(st->fd, SOL_SOCKET, SO_ERROR, &soError, &len);
    }
    if (soError != 0)
        return SetError(MapErrno(soError));
    st->connected = true;
    return 0;
}

long SocketSend(Socket s, const void* data, std::size_t length) {
    auto st = Use(s);
    if (st == nullptr)
        return kSocketError;
    const auto* p = static_cast<const char*>(data);
    std::size_t sent = 0;
    for (;;) {
        ssize_t n;
        int e;
        {
            std::lock_guard lock(st->fdMutex);
            n = send(st->fd, p + sent, length - sent, MSG_NOSIGNAL);
            e = errno;
        }
        if (n >= 0) {
            sent += static_cast<std::size_t>(n);
            if (sent == length || st->async)
                return static_cast<long>(sent);
            continue;
        }
        if (e != EAGAIN && e != EWOULDBLOCK) {
            if (sent > 0)
                return static_cast<long>(sent);
            return SetError(MapErrno(e));
        }
        if (st->async) {
            st->writeWanted = true;
            if (sent > 0)
                return static_cast<long>(sent);
            return SetError(wsa::kWouldBlock);
        }
        const int waitErr = WaitReady(*st, POLLOUT);
        if (waitErr != 0)
            return sent > 0 ? static_cast<long>(sent) : SetError(waitErr);
    }
}

long SocketRecv(Socket s, void* buffer, std::size_t length) {
    auto st = Use(s);
    if (st == nullptr)
        return kSocketError;
    for (;;) {
        ssize_t n;
        int e;
        {
            std::lock_guard lock(st->fdMutex);
            n = recv(st->fd, buffer, length, 0);
            e = errno;
        }
        st->readNotified = false;
        if (n >= 0)
            return static_cast<long>(n);
        if (e != EAGAIN && e != EWOULDBLOCK)
            return SetError(MapErrno(e));
        if (st->async)
            return SetError(wsa::kWouldBlock);
        const int waitErr = WaitReady(*st, POLLIN);
        if (waitErr != 0)
            return SetError(waitErr);
    }
}

int SocketShutdown(Socket s, ShutdownHow how) {
    auto st = Use(s);
    if (st == nullptr)
        return kSocketError;
    if (st->listening)
        return SetError(wsa::kNotConnected);  // Linux would shut it down and wake its accept
    const int h = how == ShutdownHow::Receive ? SHUT_RD
                  : how == ShutdownHow::Send  ? SHUT_WR
                                              : SHUT_RDWR;
    int rc;
    int e;
    {
        std::lock_guard lock(st->fdMutex);
        rc = shutdown(st->fd, h);
        e = errno;
    }
    if (rc != 0)
        return SetError(MapErrno(e));
    return 0;
}

int SocketClose(Socket s) {
    auto st = Use(s);
    if (st == nullptr)
        return kSocketError;
    CloseState(s, st);
    return 0;
}

int SocketAsyncSelect(Socket s, Window window, unsigned message, unsigned events) {
    auto st = Use(s);
    if (st == nullptr)
        return kSocketError;
    st->async = events != 0;
    st->window = window;
    st->message = message;
    st->events = events;
    st->readNotified = st->acceptNotified = st->closeNotified = false;
    // A connected socket is writable at once; Windows reports that right after registering.
    st->writeWanted = st->connected && (events & kFdWrite) != 0;
    posix::WakeLoop();
    return 0;
}

namespace posix {

// The sockets the loop watches, in the order of the map; ProcessSocketPollFds walks the same
// order (fds for sockets are identified by descriptor).
void CollectSocketPollFds(std::vector<pollfd>& fds) {
    std::lock_guard lock(T().mutex);
    for (auto& [handle, st] : T().sockets) {
        if (!st->async || st->closed.load())
            continue;
        short ev = 0;
        if (st->connecting) {
            ev |= POLLOUT;
        } else if (st->listening) {
            if ((st->events & kFdAccept) != 0 && !st->acceptNotified)
                ev |= POLLIN;
        } else if (st->connected) {
            if (!st->closeNotified) {
                if ((st->events & kFdRead) != 0 && !st->readNotified)
                    ev |= POLLIN;
                if ((st->events & kFdClose) != 0)
                    ev |= POLLRDHUP;
            }
            if (st->writeWanted)
                ev |= POLLOUT;
        }
        if (ev != 0)
            fds.push_back({st->fd, ev, 0});
    }
}

void ProcessSocketPollFds(const std::vector<pollfd>& fds) {
    for (const pollfd& p : fds) {
        if (p.revents == 0)
            continue;
        Socket handle = kInvalidSocket;
        std::shared_ptr<SocketState> st;
        {
            std::lock_guard lock(T().mutex);
            for (auto& [h, s] : T().sockets) {
                if (s->fd == p.fd && !s->closed.load()) {
                    handle = h;
                    st = s;
                    break;
                }
            }
        }
        if (st == nullptr || !st->async)
            continue;
        if (st->connecting) {
            int soError = 0;
            socklen_t len = sizeof soError;
            {
                std::lock_guard lock(st->fdMutex);
                getsockopt(st->fd, SOL_SOCKET, SO_ERROR, &soError, &len);
            }
            st->connecting = false;
            if (soError == 0) {
                st->connected = true;
                Post(*st, handle, kFdConnect, 0);
                if ((st->events & kFdWrite) != 0)
                    Post(*st, handle, kFdWrite, 0);
            } else {
                Post(*st, handle, kFdConnect, MapErrno(soError));
            }
            continue;
        }
        if (st->listening) {
            if ((p.revents & POLLIN) != 0 && !st->acceptNotified) {
                st->acceptNotified = true;
                Post(*st, handle, kFdAccept, 0);
            }
            continue;
        }
        if ((p.revents & (POLLIN | POLLRDHUP | POLLHUP | POLLERR)) != 0 && !st->closeNotified) {
            char byte;
            ssize_t n;
            int e;
            {
                std::lock_guard lock(st->fdMutex);
                n = recv(st->fd, &byte, 1, MSG_PEEK);
                e = errno;
            }
            if (n > 0) {
                if ((st->events & kFdRead) != 0 && !st->readNotified) {
                    st->readNotified = true;
                    Post(*st, handle, kFdRead, 0);
                }
            } else if (n == 0 || (e != EAGAIN && e != EWOULDBLOCK)) {
                st->closeNotified = true;
                Post(*st, handle, kFdClose, n == 0 ? 0 : MapErrno(e));
            }
        }
        if ((p.revents & POLLOUT) != 0 && st->writeWanted) {
            st->writeWanted = false;
            Post(*st, handle, kFdWrite, 0);
        }
    }
}

}  // namespace posix

std::optional<std::uint32_t> ParseDottedAddress(std::string_view text) {
    // inet_aton reads what the Windows inet_addr reads: one to four parts, each decimal, octal
    // with a leading 0 or hexadecimal with 0x ("192.168.1.010" is 192.168.1.8, "10.1" is
    // 10.0.0.1), text after a blank ignored.
    std::string copy(text);
    in_addr a{};
    if (inet_aton(copy.c_str(), &a) == 0)
        return std::nullopt;
    return ntohl(a.s_addr);
}

std::string FormatDottedAddress(std::uint32_t address) {
    in_addr a{};
    a.s_addr = htonl(address);
    char buf[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &a, buf, sizeof buf);
    return buf;
}

int HostName(std::string& name) {
    char buf[256] = {};
    if (gethostname(buf, sizeof buf - 1) != 0)
        return MapErrno(errno);
    name = buf;
    return 0;
}

namespace posix {

// Windows puts the address that leads out first, and programs take the first address for it.
std::vector<std::uint32_t> OwnAddressesInWindowsOrder(
    const std::vector<InterfaceAddress>& configured,
    const std::map<std::string, std::string>& gateways) {
    std::vector<std::uint32_t> routed, others, loopback;
    for (const InterfaceAddress& a : configured) {
        if (a.loopback)
            loopback.push_back(a.address);
        else if (gateways.count(a.interface) != 0)
            routed.push_back(a.address);
        else
            others.push_back(a.address);
    }
    routed.insert(routed.end(), others.begin(), others.end());
    return routed.empty() ? loopback : routed;
}

}  // namespace posix

bool ResolveHostIPv4(const std::string& name, std::vector<std::uint32_t>& addresses) {
    addresses.clear();
    std::string own;
    if (HostName(own) == 0 && name == own) {
        // The computer's own name resolves to its configured addresses, loopback only when
        // nothing else is configured.
        ifaddrs* list = nullptr;
        if (getifaddrs(&list) != 0)
            return false;
        std::vector<posix::InterfaceAddress> configured;
        for (ifaddrs* i = list; i != nullptr; i = i->ifa_next) {
            if (i->ifa_addr == nullptr || i->ifa_addr->sa_family != AF_INET)
                continue;
            if ((i->ifa_flags & IFF_UP) == 0)
                continue;
            const auto* sin = reinterpret_cast<const sockaddr_in*>(i->ifa_addr);
            configured.push_back({i->ifa_name != nullptr ? i->ifa_name : "",
                                  ntohl(sin->sin_addr.s_addr), (i->ifa_flags & IFF_LOOPBACK) != 0});
        }
        freeifaddrs(list);
        addresses = posix::OwnAddressesInWindowsOrder(configured, posix::DefaultGateways());
        return !addresses.empty();
    }
    // No other lookups: the tool never needs a name server, so none is asked.
    if (name == "localhost") {
        addresses.push_back(0x7F000001u);
        return true;
    }
    if (auto a = ParseDottedAddress(name)) {
        addresses.push_back(*a);
        return true;
    }
    lastError = wsa::kHostNotFound;
    return false;
}

}  // namespace plat
