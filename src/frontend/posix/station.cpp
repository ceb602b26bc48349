// SPDX-License-Identifier: Apache-2.0
#include "frontend/posix/station.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ncurses.h>
#include <net/if.h>
#include <netinet/if_ether.h>
#include <netpacket/packet.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "firmware/defaults.h"
#include "frontend/posix/launcher.h"
#include "frontend/posix/outcome.h"
#include "frontend/posix/run_record.h"
#include "platform/display_text.h"
#include "shared/catalogue.h"
#include "web/page_markers.h"

namespace plat::posix {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr unsigned kLargestTestDivisor = 1000;
// How often the port is looked at while the station waits for a device to come or go.
constexpr std::chrono::milliseconds kProbeInterval{1000};
// The longest a run's process is given to end after it was asked to; then it is killed.
constexpr std::chrono::seconds kRunEndBound{120};

// The station's options that each run is given as they stand.
constexpr std::string_view kRunValueOptions[] = {
    "--drive-c", "--debug-output", "--operator-timeout", "--os-version", "--test-pause-divisor"};

// ---- signals ----------------------------------------------------------------------------------

// Written once by the first ending signal; every wait of the station also waits on its reading
// end. The done pipe is written once the count is reached: the ports stop waiting for devices,
// and a run that is under way goes on to its end.
int g_stopPipe[2] = {-1, -1};
int g_donePipe[2] = {-1, -1};
std::atomic<int> g_stopSignal{0};
std::atomic<bool> g_done{false};

void OnStopSignal(int signalNumber) {
    int expected = 0;
    if (g_stopSignal.compare_exchange_strong(expected, signalNumber)) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t n = ::write(g_stopPipe[1], &byte, 1);
    }
}

void SetDone() {
    if (!g_done.exchange(true)) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t n = ::write(g_donePipe[1], &byte, 1);
    }
}

bool Stopped() {
    return g_stopSignal.load() != 0;
}

// The station takes no more devices.
bool Ending() {
    return Stopped() || g_done.load();
}

// Waits up to `timeout` for `fd` to become readable, or for the station's end; true when `fd` is
// readable.
bool WaitReadable(int fd, std::chrono::milliseconds timeout) {
    pollfd p[3] = {{fd, POLLIN, 0}, {g_stopPipe[0], POLLIN, 0}, {g_donePipe[0], POLLIN, 0}};
    ::poll(p, 3, static_cast<int>(timeout.count()));
    return (p[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
}

// Sleeps `timeout` unless the station ends meanwhile.
void Pause(std::chrono::milliseconds timeout) {
    pollfd p[2] = {{g_stopPipe[0], POLLIN, 0}, {g_donePipe[0], POLLIN, 0}};
    ::poll(p, 2, static_cast<int>(timeout.count()));
}

// ---- the port ---------------------------------------------------------------------------------

std::string MacText(const unsigned char* mac) {
    char buf[18];
    std::snprintf(buf, sizeof buf, "%02X:%02X:%02X:%02X:%02X:%02X", mac[0], mac[1], mac[2], mac[3],
                  mac[4], mac[5]);
    return buf;
}

// The interface as the station uses it: its index, its own MAC and IPv4 address, and the default
// gateway through it, which is the device's address.
struct PortInfo {
    int index = 0;
    unsigned char mac[6] = {};
    in_addr address{};
    in_addr gateway{};
};

// The default route's gateway through `name`, from the routing table of the calling thread's
// network namespace.
bool GatewayOf(const std::string& name, in_addr& gateway) {
    std::ifstream in("/proc/thread-self/net/route");
    std::string line;
    std::getline(in, line);  // the heading
    while (std::getline(in, line)) {
        char iface[IFNAMSIZ + 1] = {};
        unsigned destination = 0, via = 0, flags = 0;
        if (std::sscanf(line.c_str(), "%16s %x %x %x", iface, &destination, &via, &flags) != 4)
            continue;
        if (name == iface && destination == 0 && via != 0) {
            gateway.s_addr = via;  // the table holds it in network order
            return true;
        }
    }
    return false;
}

bool ReadPort(int sock, const std::string& name, PortInfo& info, std::string& error) {
    ifreq r{};
    std::strncpy(r.ifr_name, name.c_str(), IFNAMSIZ - 1);
    if (::ioctl(sock, SIOCGIFINDEX, &r) != 0) {
        error = "no network interface called '" + name + "'";
        return false;
    }
    info.index = r.ifr_ifindex;
    if (::ioctl(sock, SIOCGIFHWADDR, &r) != 0 || r.ifr_hwaddr.sa_family != ARPHRD_ETHER) {
        error = name + " is not an Ethernet interface";
        return false;
    }
    std::memcpy(info.mac, r.ifr_hwaddr.sa_data, 6);
    if (::ioctl(sock, SIOCGIFADDR, &r) != 0) {
        error = name + " has no IPv4 address";
        return false;
    }
    info.address = reinterpret_cast<sockaddr_in*>(&r.ifr_addr)->sin_addr;
    if (!GatewayOf(name, info.gateway)) {
        error = name + " has no default gateway: the device's address is the adapter's gateway";
        return false;
    }
    return true;
}

// True while the interface is up and has its link (the cable and the device's end are up).
bool LinkUp(int sock, const std::string& name) {
    ifreq r{};
    std::strncpy(r.ifr_name, name.c_str(), IFNAMSIZ - 1);
    return ::ioctl(sock, SIOCGIFFLAGS, &r) == 0 && (r.ifr_flags & IFF_UP) != 0 &&
           (r.ifr_flags & IFF_RUNNING) != 0;
}

struct ArpPacket {
    std::uint16_t htype, ptype;
    std::uint8_t hlen, plen;
    std::uint16_t op;
    std::uint8_t sha[6];
    std::uint8_t spa[4];
    std::uint8_t tha[6];
    std::uint8_t tpa[4];
} __attribute__((packed));

// Asks who has the gateway's address; the MAC of the first answer within `timeout`, or "".
std::string AskGateway(int arp, const PortInfo& port, std::chrono::milliseconds timeout) {
    ArpPacket ask{};
    ask.htype = htons(ARPHRD_ETHER);
    ask.ptype = htons(ETH_P_IP);
    ask.hlen = 6;
    ask.plen = 4;
    ask.op = htons(ARPOP_REQUEST);
    std::memcpy(ask.sha, port.mac, 6);
    std::memcpy(ask.spa, &port.address, 4);
    std::memcpy(ask.tpa, &port.gateway, 4);
    sockaddr_ll to{};
    to.sll_family = AF_PACKET;
    to.sll_protocol = htons(ETH_P_ARP);
    to.sll_ifindex = port.index;
    to.sll_halen = 6;
    std::memset(to.sll_addr, 0xFF, 6);
    // The socket sees every ARP packet on the port (the runs' own exchanges too): what came
    // before this question is no answer to it.
    ArpPacket old{};
    while (::recv(arp, &old, sizeof old, MSG_DONTWAIT) > 0) {
    }
    if (::sendto(arp, &ask, sizeof ask, 0, reinterpret_cast<sockaddr*>(&to), sizeof to) < 0)
        return {};
    const auto deadline = Clock::now() + timeout;
    while (!Ending()) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0 || !WaitReadable(arp, left))
            return {};
        ArpPacket answer{};
        const ssize_t n = ::recv(arp, &answer, sizeof answer, MSG_DONTWAIT);
        if (n >= static_cast<ssize_t>(sizeof answer) && ntohs(answer.op) == ARPOP_REPLY &&
            std::memcmp(answer.spa, &port.gateway, 4) == 0)
            return MacText(answer.sha);
    }
    return {};
}

bool HasMakerPrefix(const std::string& mac) {
    const std::string_view prefix = MakerPrefix();
    return mac.size() >= prefix.size() && mac.compare(0, prefix.size(), prefix) == 0;
}

// ---- a device upgraded before ----------------------------------------------------------------

// The devices this station's state directory holds a confirmed upgrade of: MAC and the version
// the device showed after it, the latest record of each.
class Upgraded {
  public:
    void Load(const std::string& historyFile) {
        std::ifstream in(historyFile);
        std::string line;
        while (std::getline(in, line)) {
            const nlohmann::json j = nlohmann::json::parse(line, nullptr, false);
            if (j.is_object())
                Note(j);
        }
    }
    void Note(const nlohmann::json& j) {
        const auto d = j.find("device");
        const auto o = j.find("outcome");
        const auto v = j.find("version_after");
        if (d == j.end() || !d->is_object() || o == j.end() || !o->is_string() || v == j.end())
            return;
        const auto mac = d->find("mac");
        if (mac == d->end() || !mac->is_string())
            return;
        std::lock_guard lock(mutex_);
        if (*o == "confirmed" && v->is_string())
            versions_[mac->get<std::string>()] = {v->get<std::string>(), Text(j, "end")};
        else if (*o != "same-version")
            versions_.erase(mac->get<std::string>());  // a later run failed on it
    }
    // The version a confirmed upgrade left on the device and when; false when none is known.
    bool Find(const std::string& mac, std::string& version, std::string& when) {
        std::lock_guard lock(mutex_);
        const auto it = versions_.find(mac);
        if (it == versions_.end())
            return false;
        version = it->second.first;
        when = it->second.second;
        return true;
    }

  private:
    static std::string Text(const nlohmann::json& j, const char* key) {
        const auto it = j.find(key);
        return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
    }
    std::mutex mutex_;
    std::map<std::string, std::pair<std::string, std::string>> versions_;
};

std::string Base64(const std::string& in) {
    static const char kDigits[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < in.size(); i += 3) {
        unsigned v = static_cast<unsigned char>(in[i]) << 16;
        if (i + 1 < in.size())
            v |= static_cast<unsigned char>(in[i + 1]) << 8;
        if (i + 2 < in.size())
            v |= static_cast<unsigned char>(in[i + 2]);
        out += kDigits[(v >> 18) & 63];
        out += kDigits[(v >> 12) & 63];
        out += i + 1 < in.size() ? kDigits[(v >> 6) & 63] : '=';
        out += i + 2 < in.size() ? kDigits[v & 63] : '=';
    }
    return out;
}

// The firmware version on the device's status page, read with the tool's login; "" when the page
// cannot be read within `bound` or shows none.
std::string VersionOnPage(in_addr device, const std::string& deviceText,
                          std::chrono::milliseconds bound) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return {};
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(80);
    to.sin_addr = device;
    const auto deadline = Clock::now() + bound;
    auto waitFor = [&](short events) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd p = {fd, events, 0};
        return left.count() > 0 && ::poll(&p, 1, static_cast<int>(left.count())) == 1;
    };
    std::string page;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0 || errno == EINPROGRESS) {
        int soError = 1;
        socklen_t len = sizeof soError;
        if (waitFor(POLLOUT) && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &len) == 0 &&
            soError == 0) {
            const char* password = std::getenv(kDevicePasswordSetting);
            const std::string login = std::string(kDefaultWebUserName) + ":" +
                                      (password != nullptr ? password : kDefaultDevicePassword);
            const std::string request = "GET /doc/home.htm HTTP/1.0\r\nHost: " + deviceText +
                                        "\r\nAuthorization: Basic " + Base64(login) +
                                        "\r\nConnection: close\r\n\r\n";
            if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
                static_cast<ssize_t>(request.size())) {
                char buffer[16384];
                while (page.size() < 65536 && waitFor(POLLIN)) {
                    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
                    if (n <= 0)
                        break;
                    page.append(buffer, static_cast<std::size_t>(n));
                }
            }
        }
    }
    ::close(fd);
    const StatusPageFacts facts = ExamineStatusPage(page);
    return facts.versionFound && !facts.unauthorized ? std::string(facts.version) : std::string();
}

// ---- a namespace a port ----------------------------------------------------------------------

// Every device answers at the same factory address and the tool's local ports are fixed, so with
// several ports each port's runs live in a network namespace of their own: the station moves the
// interface into it, with its address, mask and default route, and moves it back at the end. What
// it moved is written down first, so that a station that was killed is undone at the next start.

// Runs ip(8) with `args`; false with its complaint.
bool Ip(const std::vector<std::string>& args, std::string& error) {
    std::vector<std::string> all = {"ip"};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    int errPipe[2];
    if (::pipe2(errPipe, O_CLOEXEC) != 0) {
        error = std::strerror(errno);
        return false;
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(errPipe[1], STDERR_FILENO);
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, STDIN_FILENO);
        ::dup2(null, STDOUT_FILENO);
        ::execvp("ip", argv.data());
        ::_exit(127);
    }
    ::close(errPipe[1]);
    std::string said;
    char buffer[512];
    for (ssize_t n; (n = ::read(errPipe[0], buffer, sizeof buffer)) > 0;)
        said.append(buffer, static_cast<std::size_t>(n));
    ::close(errPipe[0]);
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
        std::string command;
        for (const std::string& a : all) command += (command.empty() ? "" : " ") + a;
        while (!said.empty() && (said.back() == '\n' || said.back() == '\r')) said.pop_back();
        error = "'" + command + "' failed" +
                (pid >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 127
                     ? std::string(" (is ip, from iproute2, installed?)")
                 : said.empty() ? std::string()
                                : ": " + said);
        return false;
    }
    return true;
}

// What the station takes from an interface when it moves it, and gives back.
struct Moved {
    std::string interface;
    std::string address;  // A.B.C.D/PREFIX
    std::string gateway;
    std::string metric = "0";
    long owner = 0;  // the station's process
};

std::string NamespaceOf(const std::string& interface) {
    return "flashmoor-station-" + interface;
}

std::string MovedFile(const std::string& stationDir, const std::string& interface) {
    return stationDir + "/namespaces/" + interface;
}

bool ReadMoved(const std::string& path, Moved& m) {
    std::ifstream in(path);
    std::string key, value;
    while (in >> key >> value) {
        if (key == "interface")
            m.interface = value;
        else if (key == "address")
            m.address = value;
        else if (key == "gateway")
            m.gateway = value;
        else if (key == "metric")
            m.metric = value;
        else if (key == "owner")
            m.owner = std::strtol(value.c_str(), nullptr, 10);
    }
    return !m.interface.empty();
}

// The interface's address and default route, as they stand in the station's own namespace.
bool ReadForMove(const std::string& interface, Moved& m, std::string& error) {
    const int sock = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    PortInfo info;
    const bool ok = sock >= 0 && ReadPort(sock, interface, info, error);
    ifreq r{};
    std::strncpy(r.ifr_name, interface.c_str(), IFNAMSIZ - 1);
    const bool mask = ok && ::ioctl(sock, SIOCGIFNETMASK, &r) == 0;
    if (sock >= 0)
        ::close(sock);
    if (!ok)
        return false;
    if (!mask) {
        error = "cannot read the mask of " + interface;
        return false;
    }
    const std::uint32_t bits =
        ntohl(reinterpret_cast<sockaddr_in*>(&r.ifr_netmask)->sin_addr.s_addr);
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &info.address, text, sizeof text);
    m.interface = interface;
    m.address = std::string(text) + "/" + std::to_string(__builtin_popcount(bits));
    ::inet_ntop(AF_INET, &info.gateway, text, sizeof text);
    m.gateway = text;
    std::ifstream in("/proc/thread-self/net/route");
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
        char iface[IFNAMSIZ + 1] = {};
        unsigned destination = 0, via = 0, flags = 0, refs = 0, use = 0, metric = 0;
        if (std::sscanf(line.c_str(), "%16s %x %x %x %u %u %u", iface, &destination, &via, &flags,
                        &refs, &use, &metric) == 7 &&
            interface == iface && destination == 0 && via != 0)
            m.metric = std::to_string(metric);
    }
    m.owner = ::getpid();
    return true;
}

bool ProcessAlive(long pid) {
    return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
}

// Gives the interface back to the station's namespace with its address and route, and removes
// the port's namespace. Each step is tried whatever the one before did; false with the first
// complaint.
bool MoveBack(const std::string& stationDir, const Moved& m, std::string& error) {
    const std::string ns = NamespaceOf(m.interface);
    std::string why;
    bool ok = true;
    auto step = [&](const std::vector<std::string>& args, bool needed) {
        if (!Ip(args, why) && needed && ok) {
            ok = false;
            error = why;
        }
    };
    std::error_code ec;
    if (fs::exists("/run/netns/" + ns, ec)) {
        step({"-n", ns, "link", "set", "dev", m.interface, "netns", std::to_string(::getpid())},
             false);
        step({"netns", "delete", ns}, true);
    }
    if (!m.address.empty()) {
        // What the interface had may be there already (it never left, or came back before).
        Ip({"addr", "add", m.address, "dev", m.interface}, why);
        step({"link", "set", "dev", m.interface, "up"}, true);
        if (!m.gateway.empty())
            Ip({"route", "add", "default", "via", m.gateway, "dev", m.interface, "metric",
                m.metric},
               why);
    }
    fs::remove(MovedFile(stationDir, m.interface), ec);
    return ok;
}

// Moves the interface into its namespace as `m` describes.
bool MoveIn(const std::string& stationDir, const Moved& m, std::string& error) {
    std::error_code ec;
    fs::create_directories(stationDir + "/namespaces", ec);
    {
        std::ofstream out(MovedFile(stationDir, m.interface), std::ios::trunc);
        out << "interface " << m.interface << "\naddress " << m.address << "\ngateway " << m.gateway
            << "\nmetric " << m.metric << "\nowner " << m.owner << "\n";
        if (!out) {
            error = "cannot write " + MovedFile(stationDir, m.interface);
            return false;
        }
    }
    const std::string ns = NamespaceOf(m.interface);
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"netns", "add", ns},
             {"link", "set", "dev", m.interface, "netns", ns},
             {"-n", ns, "link", "set", "dev", "lo", "up"},
             {"-n", ns, "addr", "add", m.address, "dev", m.interface},
             {"-n", ns, "link", "set", "dev", m.interface, "up"},
             {"-n", ns, "route", "add", "default", "via", m.gateway, "dev", m.interface}}) {
        if (!Ip(args, error))
            return false;
    }
    return true;
}

// Undoes what a station that ended without cleaning up left: its namespaces, with the
// interfaces in them. A station that still runs keeps its own; false when it holds one of
// `wanted`.
bool UndoStale(const std::string& stationDir, const std::vector<std::string>& wanted,
               std::vector<std::string>& notes, std::string& error) {
    std::error_code ec;
    std::vector<Moved> stale;
    for (const auto& entry : fs::directory_iterator(stationDir + "/namespaces", ec)) {
        Moved m;
        if (!ReadMoved(entry.path().string(), m))
            continue;
        if (m.owner != ::getpid() && ProcessAlive(m.owner)) {
            if (std::find(wanted.begin(), wanted.end(), m.interface) != wanted.end()) {
                error =
                    "another station (process " + std::to_string(m.owner) + ") uses " + m.interface;
                return false;
            }
            continue;
        }
        stale.push_back(m);
    }
    // A namespace of a wanted port without its file (killed between the two): the interface
    // comes back without its address.
    for (const std::string& i : wanted) {
        const bool listed = std::any_of(stale.begin(), stale.end(),
                                        [&](const Moved& m) { return m.interface == i; });
        if (!listed && fs::exists("/run/netns/" + NamespaceOf(i), ec)) {
            Moved m;
            m.interface = i;
            stale.push_back(m);
        }
    }
    for (const Moved& m : stale) {
        std::string why;
        const bool ok = MoveBack(stationDir, m, why);
        notes.push_back(
            "undid the namespace " + NamespaceOf(m.interface) +
            " that a station which ended without cleaning up left: " + m.interface +
            (ok ? " is back" + (m.address.empty() ? std::string(" (without its address)")
                                                  : " with " + m.address)
                : " could not be given back: " + why));
    }
    return true;
}

// The interfaces with a default route whose gateway answers ARP with the maker's prefix now.
std::vector<std::string> MatchingAdapters(std::string& error) {
    std::vector<std::string> found;
    std::vector<std::string> routed;
    std::ifstream in("/proc/thread-self/net/route");
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
        char iface[IFNAMSIZ + 1] = {};
        unsigned destination = 0, via = 0;
        if (std::sscanf(line.c_str(), "%16s %x %x", iface, &destination, &via) == 3 &&
            destination == 0 && via != 0 &&
            std::find(routed.begin(), routed.end(), iface) == routed.end())
            routed.push_back(iface);
    }
    const int sock = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    for (const std::string& name : routed) {
        PortInfo info;
        std::string why;
        if (sock < 0 || !ReadPort(sock, name, info, why) || !LinkUp(sock, name))
            continue;
        const int arp = ::socket(AF_PACKET, SOCK_DGRAM | SOCK_CLOEXEC, htons(ETH_P_ARP));
        if (arp < 0) {
            error =
                "finding the adapters asks each gateway over ARP, which needs root or the "
                "CAP_NET_RAW capability";
            break;
        }
        sockaddr_ll at{};
        at.sll_family = AF_PACKET;
        at.sll_protocol = htons(ETH_P_ARP);
        at.sll_ifindex = info.index;
        if (::bind(arp, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0 &&
            HasMakerPrefix(AskGateway(arp, info, std::chrono::milliseconds(1000))))
            found.push_back(name);
        ::close(arp);
    }
    if (sock >= 0)
        ::close(sock);
    return found;
}

// ---- what the operator sees ------------------------------------------------------------------

enum class RowState { Running, Good, Bad };

struct Row {
    int number = 0;
    std::string port;
    std::string mac;
    std::string before;
    std::string after;
    std::string outcome;
    int code = 0;
    std::string reason;  // after a failure: the message that told it
    std::string start;
    std::string end;
    RowState state = RowState::Running;
};

std::string Shown(const std::string& text) {
    return WithoutControls(text, TextEncoding::Utf8);
}

std::string RowText(const Row& r) {
    std::string t = "#" + std::to_string(r.number) + " " + r.port + " " +
                    (r.mac.empty() ? std::string("-") : r.mac) + "  ";
    if (r.state == RowState::Running)
        return t + "upgrading since " + r.start;
    t += (r.before.empty() ? std::string("?") : r.before) + " -> " +
         (r.after.empty() ? std::string("?") : r.after) + "  " + r.outcome + " (" +
         std::to_string(r.code) + ")";
    if (!r.reason.empty())
        t += ": " + r.reason;
    return Shown(t);
}

class Board {
  public:
    virtual ~Board() = default;
    virtual void Status(const std::string& port, const std::string& text) = 0;
    virtual void Show(const Row& row) = 0;
    virtual void Note(const std::string& text) = 0;
    virtual void Stop() {}
};

class PlainBoard : public Board {
  public:
    void Status(const std::string& port, const std::string& text) override {
        std::lock_guard lock(mutex_);
        std::string& last = status_[port];
        if (last == text)
            return;
        last = text;
        std::printf("station: %s\n", Shown(text).c_str());
        std::fflush(stdout);
    }
    void Show(const Row& row) override {
        std::lock_guard lock(mutex_);
        if (row.state == RowState::Running) {
            std::printf("station: %s\n", RowText(row).c_str());
        } else {
            // The bell, and the result in capitals on a line of its own, to be read from afar.
            const char* word = row.state == RowState::Good
                                   ? (row.outcome == "same-version" ? "UP TO DATE" : "DONE")
                                   : "FAILED";
            std::printf("\a\nstation: ========  %s  %s  %s  ========\nstation: %s\n", word,
                        row.port.c_str(), row.mac.c_str(), RowText(row).c_str());
        }
        std::fflush(stdout);
    }
    void Note(const std::string& text) override {
        std::lock_guard lock(mutex_);
        std::printf("station: %s\n", Shown(text).c_str());
        std::fflush(stdout);
    }

  private:
    std::mutex mutex_;
    std::map<std::string, std::string> status_;
};

// The terminal board: the ports' states on top, then a line per device, newest first, green for
// a success, red for a failure, yellow while it runs.
class TuiBoard : public Board {
  public:
    bool Start(std::string& error) {
        if (::isatty(STDOUT_FILENO) == 0 || ::isatty(STDIN_FILENO) == 0) {
            error = "the terminal board needs a terminal";
            return false;
        }
        if (initscr() == nullptr) {
            error = "cannot start the terminal board";
            return false;
        }
        noecho();
        curs_set(0);
        if (has_colors()) {
            start_color();
            use_default_colors();
            init_pair(1, COLOR_GREEN, -1);
            init_pair(2, COLOR_RED, -1);
            init_pair(3, COLOR_YELLOW, -1);
        }
        started_ = true;
        Draw();
        return true;
    }
    void Stop() override {
        std::lock_guard lock(mutex_);
        if (!started_)
            return;
        started_ = false;
        endwin();
        // What the board showed stays on the terminal after the station.
        for (const Row& r : rows_) std::printf("station: %s\n", RowText(r).c_str());
        std::fflush(stdout);
    }
    void Status(const std::string& port, const std::string& text) override {
        std::lock_guard lock(mutex_);
        status_[port] = text;
        Draw();
    }
    void Show(const Row& row) override {
        std::lock_guard lock(mutex_);
        auto it = std::find_if(rows_.begin(), rows_.end(),
                               [&](const Row& r) { return r.number == row.number; });
        if (it != rows_.end())
            *it = row;
        else
            rows_.insert(rows_.begin(), row);
        if (row.state != RowState::Running && started_)
            beep();
        Draw();
    }
    void Note(const std::string& text) override {
        std::lock_guard lock(mutex_);
        note_ = text;
        Draw();
    }

  private:
    void Put(int row, int attributes, const std::string& text) {
        if (row >= LINES)
            return;
        const std::string shown = Shown(text);
        attron(attributes);
        mvaddnstr(row, 0, shown.c_str(), std::min<int>(COLS, static_cast<int>(shown.size())));
        attroff(attributes);
    }
    void Draw() {
        if (!started_)
            return;
        erase();
        int good = 0, bad = 0;
        for (const Row& r : rows_) {
            good += r.state == RowState::Good ? 1 : 0;
            bad += r.state == RowState::Bad ? 1 : 0;
        }
        Put(0, A_BOLD,
            "flashmoor station: " + std::to_string(good) + " upgraded or up to date, " +
                std::to_string(bad) + " failed");
        int line = 1;
        for (const auto& [port, text] : status_) Put(line++, 0, text);
        if (!note_.empty())
            Put(line++, A_BOLD, note_);
        ++line;
        bool newest = true;
        for (const Row& r : rows_) {
            const int pair = r.state == RowState::Good ? 1 : r.state == RowState::Bad ? 2 : 3;
            Put(line++, COLOR_PAIR(pair) | A_BOLD | (newest ? A_REVERSE : 0), RowText(r));
            newest = false;
        }
        refresh();
    }

    std::mutex mutex_;
    bool started_ = false;
    std::map<std::string, std::string> status_;
    std::vector<Row> rows_;
    std::string note_;
};

// ---- the results ------------------------------------------------------------------------------

constexpr const char* kCsvFields[] = {"number",        "port",   "mac",       "version_before",
                                      "version_after", "target", "outcome",   "outcome_code",
                                      "start",         "end",    "trace_log", "message"};

std::string CsvCell(const nlohmann::json& v) {
    std::string text;
    if (v.is_string())
        text = v.get<std::string>();
    else if (!v.is_null())
        text = v.dump();
    text = Shown(text);
    if (text.find_first_of(",\"") == std::string::npos)
        return text;
    std::string quoted = "\"";
    for (char c : text) {
        quoted += c;
        if (c == '"')
            quoted += '"';
    }
    return quoted + "\"";
}

std::mutex g_resultsMutex;

bool AppendResult(const StationOptions& o, const std::string& json, std::string& error) {
    if (o.results.empty())
        return true;
    std::lock_guard lock(g_resultsMutex);
    if (o.resultsFormat == "csv") {
        std::error_code ec;
        const bool fresh = !fs::exists(o.results, ec) || fs::file_size(o.results, ec) == 0;
        if (fresh && !AppendRecordLine(o.results, CsvHeader(), error))
            return false;
        return AppendRecordLine(o.results, CsvLine(json), error);
    }
    return AppendRecordLine(o.results, json, error);
}

// ---- one device's run -------------------------------------------------------------------------

struct Shared {
    const StationOptions* options = nullptr;
    std::string program;
    std::string stationDir;  // the station's own files under the state directory
    std::string operatorFile;
    std::atomic<int> claimed{0};  // devices begun, over all ports
    Board* board = nullptr;
    Upgraded upgraded;
};

std::string TextAt(const nlohmann::json& j, const char* key) {
    const auto it = j.find(key);
    return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::string LastLine(const std::string& path) {
    std::ifstream in(path);
    std::string line, last;
    while (std::getline(in, line)) {
        if (!line.empty())
            last = line;
    }
    return last;
}

std::string LastErrorLine(const std::string& path) {
    std::ifstream in(path);
    std::string line, last;
    while (std::getline(in, line)) {
        if (line.rfind("flashmoor: ", 0) == 0)
            last = line.substr(11);
    }
    return last;
}

class Port {
  public:
    Port(std::string name, Shared& shared) : name_(std::move(name)), shared_(shared) {}

    // With several ports, each runs in a home directory and on a drive of its own (a second run
    // in one home directory finds the first one's lock).
    void SetOwnDirectories(const std::string& home, const std::string& drive) {
        home_ = home;
        drive_ = drive;
    }
    const std::string& Name() const { return name_; }
    ~Port() {
        if (sock_ >= 0)
            ::close(sock_);
        if (arp_ >= 0)
            ::close(arp_);
    }

    // Opens the port's sockets; false with the reason.
    bool Open(std::string& error) {
        sock_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (sock_ < 0 || !ReadPort(sock_, name_, info_, error)) {
            if (error.empty())
                error = std::string("cannot open a socket: ") + std::strerror(errno);
            return false;
        }
        arp_ = ::socket(AF_PACKET, SOCK_DGRAM | SOCK_CLOEXEC, htons(ETH_P_ARP));
        if (arp_ < 0) {
            error = "the station asks for the device on " + name_ +
                    " over ARP, which needs root or the CAP_NET_RAW capability (run it with "
                    "sudo, or: setcap cap_net_raw,cap_net_admin+ep on the program): " +
                    std::strerror(errno);
            return false;
        }
        sockaddr_ll at{};
        at.sll_family = AF_PACKET;
        at.sll_protocol = htons(ETH_P_ARP);
        at.sll_ifindex = info_.index;
        if (::bind(arp_, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) {
            error = "cannot listen for ARP on " + name_ + ": " + std::strerror(errno);
            return false;
        }
        const unsigned divisor = std::max(1u, shared_.options->timerDivisor);
        interval_ = std::max(std::chrono::milliseconds(20), kProbeInterval / divisor);
        goneAfter_ = std::max(interval_ * 2, kGoneAfter / divisor);
        char gateway[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &info_.gateway, gateway, sizeof gateway);
        gatewayText_ = gateway;
        fs::create_directories(shared_.stationDir + "/" + name_);
        return true;
    }

    // The port's loop, until the count is reached or the station is stopped.
    void Loop() {
        const int count = static_cast<int>(shared_.options->count);
        while (!Ending()) {
            std::string mac;
            if (!WaitForDevice(mac))
                break;
            const int number = ++shared_.claimed;
            if (count != 0 && number >= count)
                SetDone();  // the last device: the other ports take no more
            if (count != 0 && number > count)
                break;
            const std::string shown = RunDevice(number, mac);
            if (Ending())
                break;
            shared_.board->Status(name_, name_ + ": device " + shown + " done; unplug it");
            if (!WaitForGone(mac))
                break;
        }
        shared_.board->Status(name_, name_ + ": stopped");
    }

  private:
    bool WaitForDevice(std::string& mac) {
        shared_.board->Status(name_, "waiting for a device on " + name_);
        std::string foreign;
        while (!Ending()) {
            if (!LinkUp(sock_, name_)) {
                Pause(interval_);
                continue;
            }
            const std::string answer = AskGateway(arp_, info_, interval_);
            if (!answer.empty() && HasMakerPrefix(answer)) {
                mac = answer;
                return true;
            }
            if (!answer.empty() && answer != foreign) {
                foreign = answer;
                shared_.board->Status(name_, name_ + ": the device at " + gatewayText_ + " (" +
                                                 answer +
                                                 ") is not the maker's; waiting for a device");
            }
            Pause(interval_);
        }
        return false;
    }

    // Until the device's link goes, its address is silent for goneAfter_, or another device
    // answers at it.
    bool WaitForGone(const std::string& mac) {
        auto lastAnswer = Clock::now();
        while (!Ending()) {
            if (!LinkUp(sock_, name_))
                return true;
            const std::string answer = AskGateway(arp_, info_, interval_);
            if (!answer.empty() && answer != mac)
                return true;
            if (!answer.empty()) {
                lastAnswer = Clock::now();
                Pause(interval_);
            } else if (Clock::now() - lastAnswer >= goneAfter_) {
                return true;
            }
        }
        return false;
    }

    // Runs and records one device; returns its MAC as the record names it.
    std::string RunDevice(int number, const std::string& mac) {
        const std::string dir = shared_.stationDir + "/" + name_;
        const std::string report = dir + "/report.jsonl";
        const std::string out = dir + "/out.txt";
        const std::string err = dir + "/err.txt";
        std::error_code ec;
        fs::remove(report, ec);
        Row row;
        row.number = number;
        row.port = name_;
        row.mac = mac;
        const auto started = std::chrono::system_clock::now();
        row.start = IsoTime(started);
        shared_.board->Status(
            name_, name_ + ": upgrading " + mac + " (device #" + std::to_string(number) + ")");
        shared_.board->Show(row);

        const StationOptions& o = *shared_.options;
        // A device that this station upgraded and that still runs the version it left is not
        // flashed twice.
        std::string knownVersion, upgradedAt, pageVersion;
        const bool known = shared_.upgraded.Find(mac, knownVersion, upgradedAt);
        if (known)
            pageVersion = VersionOnPage(info_.gateway, gatewayText_,
                                        std::max(std::chrono::milliseconds(2000), interval_ * 5));
        const bool upToDate = known && !pageVersion.empty() && pageVersion == knownVersion;
        std::vector<std::string> args = {shared_.program,
                                         "--ui=plain",
                                         "--adapter=" + name_,
                                         "--operator=" + shared_.operatorFile,
                                         o.assume == Assume::Yes ? "--assume=yes" : "--assume=no",
                                         "--exit-status=result",
                                         "--report=" + report};
        if (o.timerDivisor != 1)
            args.push_back("--test-timer-divisor=" + std::to_string(o.timerDivisor));
        for (const std::string& option : o.runOptions) {
            if (drive_.empty() || option.rfind("--drive-c=", 0) != 0)
                args.push_back(option);
        }
        if (!drive_.empty())
            args.push_back("--drive-c=" + drive_);
        const int status = upToDate ? 0 : Spawn(args, out, err, mac);

        std::string json = upToDate ? std::string() : LastLine(report);
        nlohmann::json j = nlohmann::json::parse(json, nullptr, false);
        const bool recorded = !j.is_discarded() && j.is_object();
        if (upToDate) {
            j = nlohmann::json::object();
            j["start"] = row.start;
            j["end"] = IsoTime(std::chrono::system_clock::now());
            j["adapter"] = name_;
            j["device"] = {{"address", gatewayText_}, {"mac", mac}};
            j["version_before"] = pageVersion;
            j["version_after"] = pageVersion;
            j["outcome"] = "same-version";
            j["outcome_code"] = InfoOf(Outcome::SameVersion).code;
            j["message"] = "already up to date: upgraded to " + knownVersion + " by the run that " +
                           "ended " + upgradedAt + ", and it still runs that version";
            j["trace_log"] = nullptr;
        } else if (!recorded) {
            // The run ended without its record (it was killed, or could not start): the station
            // records what it knows, in the history too.
            j = nlohmann::json::object();
            j["start"] = row.start;
            j["end"] = IsoTime(std::chrono::system_clock::now());
            j["adapter"] = name_;
            j["device"] = {{"address", gatewayText_}, {"mac", mac}};
            j["version_before"] = nullptr;
            j["version_after"] = nullptr;
            j["outcome"] = "no-record";
            j["outcome_code"] = status;
            const std::string last = LastErrorLine(err);
            j["message"] = "the run ended without a record (status " + std::to_string(status) +
                           ")" + (last.empty() ? std::string() : ": " + last);
            j["trace_log"] = nullptr;
        }
        if (recorded && TextAt(j, "message").empty()) {
            // A run that a signal ended says on stderr where it left the device.
            const std::string said = LastErrorLine(err);
            if (!said.empty())
                j["message"] = said;
        }
        j["port"] = name_;
        j["number"] = number;
        if (!j.contains("device") || !j["device"].is_object())
            j["device"] = nlohmann::json::object();
        if (!j["device"].contains("mac") || !j["device"]["mac"].is_string())
            j["device"]["mac"] = mac;
        const std::string outcome = TextAt(j, "outcome");
        const bool good = outcome == "confirmed" || outcome == "same-version";
        j["result"] = outcome == "confirmed"      ? "upgraded"
                      : outcome == "same-version" ? "already up to date"
                                                  : "failed";
        const std::string line = j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        std::string why;
        shared_.upgraded.Note(j);
        if (!recorded && !AppendRecordLine(HistoryFile(StateDirectory()), line, why))
            shared_.board->Note(why);
        if (!AppendResult(o, line, why))
            shared_.board->Note(why);

        row.mac = TextAt(j["device"], "mac");
        row.before = TextAt(j, "version_before");
        row.after = TextAt(j, "version_after");
        row.outcome = outcome;
        row.code = j.contains("outcome_code") && j["outcome_code"].is_number_integer()
                       ? j["outcome_code"].get<int>()
                       : status;
        row.end = TextAt(j, "end");
        row.state = good ? RowState::Good : RowState::Bad;
        if (outcome == "same-version")
            row.reason = "already up to date";
        else if (!good)
            row.reason = TextAt(j, "message");
        shared_.board->Show(row);
        return row.mac;
    }

    // Runs this program for one device; returns its exit status (128+N after signal N). The run is
    // a process group of its own, so that a Ctrl-C at the terminal reaches the station alone: the
    // station passes the signal on and waits for the run to end cleanly.
    int Spawn(const std::vector<std::string>& args, const std::string& out, const std::string& err,
              const std::string& mac) {
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        const pid_t parent = ::getpid();
        const char* home = home_.empty() ? nullptr : home_.c_str();
        const pid_t pid = ::fork();
        if (pid < 0) {
            shared_.board->Note(std::string("cannot start a run: ") + std::strerror(errno));
            return 255;
        }
        if (pid == 0) {
            // Only what is safe between fork and exec.
            ::setpgid(0, 0);
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (::getppid() != parent || (home != nullptr && ::chdir(home) != 0))
                ::_exit(127);
            sigset_t none;
            sigemptyset(&none);
            ::sigprocmask(SIG_SETMASK, &none, nullptr);
            const int in = ::open("/dev/null", O_RDONLY);
            const int o1 = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int o2 = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (in < 0 || o1 < 0 || o2 < 0)
                ::_exit(127);
            ::dup2(in, STDIN_FILENO);
            ::dup2(o1, STDOUT_FILENO);
            ::dup2(o2, STDERR_FILENO);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::setpgid(pid, pid);
        const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
        bool asked = false;
        Clock::time_point askedAt;
        int status = 0;
        for (;;) {
            const pid_t done = ::waitpid(pid, &status, WNOHANG);
            if (done == pid)
                break;
            if (Stopped() && !asked) {
                asked = true;
                askedAt = Clock::now();
                shared_.board->Note("stopping: the run on " + name_ + " with device " + mac +
                                    " is ended cleanly first");
                ::kill(-pid, g_stopSignal.load());
            }
            if (asked && Clock::now() - askedAt > kRunEndBound)
                ::kill(-pid, SIGKILL);
            if (pidfd < 0) {
                // Without a process descriptor (an old kernel) the wait looks again every 100 ms.
                ::poll(nullptr, 0, 100);
                continue;
            }
            pollfd p[2] = {{pidfd, POLLIN, 0}, {g_stopPipe[0], POLLIN, 0}};
            // Once the run was asked to end, only its end is waited for, within the bound.
            ::poll(p, asked ? 1 : 2, asked ? 1000 : -1);
        }
        if (pidfd >= 0)
            ::close(pidfd);
        if (asked) {
            const std::string said = LastErrorLine(err);
            if (!said.empty())
                shared_.board->Note(name_ + ": " + said);
        }
        if (WIFEXITED(status))
            return WEXITSTATUS(status);
        return kExitSignalBase + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    }

    std::string name_;
    Shared& shared_;
    int sock_ = -1;
    int arp_ = -1;
    PortInfo info_;
    std::string gatewayText_;
    std::chrono::milliseconds interval_{kProbeInterval};
    std::chrono::milliseconds goneAfter_{kGoneAfter};
    std::string home_;   // empty: the station's own
    std::string drive_;  // empty: as the options say
};

bool TakesRunValue(std::string_view name) {
    return std::find(std::begin(kRunValueOptions), std::end(kRunValueOptions), name) !=
           std::end(kRunValueOptions);
}

}  // namespace

const char* StationUsage() {
    return "usage: flashmoor station [OPTION]...\n"
           "Upgrades one device after another on a port, unattended, with a result per device.\n"
           "  --adapter=NAME         the port (an interface name); repeatable: several ports\n"
           "                         run at once, each in a network namespace of its own\n"
           "                         (needs CAP_NET_ADMIN, root)\n"
           "  --adapters=all-matching  every adapter whose gateway answers with the maker's\n"
           "                         prefix when the station starts\n"
           "  --count=N              end after N devices (default: until Ctrl-C)\n"
           "  --results=FILE         append one line a device to FILE\n"
           "  --results-format=jsonl|csv  the results file's form (default jsonl)\n"
           "  --ui=plain|tui         plain: a line per event (default); tui: a line per device,\n"
           "                         newest first\n"
           "  --assume=yes|no        the answer to every Yes/No question of a run (default no)\n"
           "  --drive-c=DIR, --debug-output=FILE, --operator-timeout=S, --os-version=V\n"
           "                         given to every run as they stand\n"
           "A device is taken when the port's link is up and its gateway answers ARP with the\n"
           "maker's prefix; after its run the station waits for it to go (the link goes down or\n"
           "the gateway is silent for 5 s). Needs CAP_NET_RAW (root) for ARP.\n"
           "Exit codes: 0 after --count devices, 2 for a bad option, 128+N after signal N.\n";
}

bool ParseStationOptions(const std::vector<std::string>& args, StationOptions& o,
                         std::string& error) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];  // the word as given, before a value word is taken
        std::string name;
        std::string value;
        bool inlineValue = false;
        const auto takesValue = [](std::string_view n) { return n != "--help" && n != "-h"; };
        if (!TakeOptionWord(args, i, takesValue, name, value, inlineValue, error))
            return false;
        auto number = [&](unsigned& out, unsigned largest) {
            auto [p, ec] = std::from_chars(value.data(), value.data() + value.size(), out);
            return ec == std::errc() && p == value.data() + value.size() && out >= 1 &&
                   out <= largest;
        };
        if (name == "--help" || name == "-h") {
            o.help = true;
        } else if (name == "--adapter" && !value.empty()) {
            if (value.size() >= IFNAMSIZ || value.find('/') != std::string::npos) {
                error = "bad --adapter '" + value + "' (an interface name)";
                return false;
            }
            if (std::find(o.adapters.begin(), o.adapters.end(), value) != o.adapters.end()) {
                error = "--adapter '" + value + "' given twice";
                return false;
            }
            o.adapters.push_back(value);
        } else if (name == "--adapters" && value == "all-matching") {
            o.allMatching = true;
        } else if (name == "--count") {
            if (!number(o.count, 1000000)) {
                error = "bad --count '" + value + "' (a number of devices from 1)";
                return false;
            }
        } else if (name == "--results" && !value.empty()) {
            o.results = value;
        } else if (name == "--results-format" && (value == "jsonl" || value == "csv")) {
            o.resultsFormat = value;
        } else if (name == "--ui" && (value == "plain" || value == "tui")) {
            o.ui = value;
        } else if (name == "--assume" && (value == "yes" || value == "no")) {
            o.assume = value == "yes" ? Assume::Yes : Assume::No;
        } else if (name == "--test-timer-divisor") {
            if (!number(o.timerDivisor, kLargestTestDivisor)) {
                error = "bad --test-timer-divisor '" + value + "'";
                return false;
            }
        } else if (TakesRunValue(name) && !value.empty()) {
            o.runOptions.push_back(name + "=" + value);
        } else {
            error = "unknown or incomplete station option '" + arg + "'";
            return false;
        }
    }
    if (!o.help && o.adapters.empty() && !o.allMatching) {
        error =
            "the station needs --adapter NAME (the port the devices are cabled to) or "
            "--adapters=all-matching";
        return false;
    }
    return true;
}

std::string CsvHeader() {
    std::string h;
    for (const char* f : kCsvFields) h += (h.empty() ? "" : ",") + std::string(f);
    return h;
}

std::string CsvLine(const std::string& jsonRecord) {
    const nlohmann::json j = nlohmann::json::parse(jsonRecord, nullptr, false);
    std::string line;
    bool first = true;
    for (const char* f : kCsvFields) {
        nlohmann::json v;
        if (j.is_object()) {
            if (std::string(f) == "mac") {
                const auto d = j.find("device");
                if (d != j.end() && d->is_object() && d->contains("mac"))
                    v = (*d)["mac"];
            } else if (j.contains(f)) {
                v = j[f];
            }
        }
        line += (first ? "" : ",") + CsvCell(v);
        first = false;
    }
    return line;
}

int RunStation(const StationOptions& o, const std::string& program) {
    auto complain = [](const std::string& text) {
        std::fprintf(stderr, "flashmoor station: %s\n", Shown(text).c_str());
    };
    if (o.help) {
        std::fputs(StationUsage(), stdout);
        return 0;
    }
    std::string error;
    if (!o.results.empty()) {
        std::error_code ec;
        if (fs::is_directory(o.results, ec)) {
            complain("cannot append the results to " + o.results + ": it is a directory");
            return kExitLauncherInput;
        }
        const int fd = ::open(o.results.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0) {
            complain("cannot append the results to " + o.results + ": " + std::strerror(errno));
            return kExitLauncherInput;
        }
        ::close(fd);
    }
    if (::pipe2(g_stopPipe, O_CLOEXEC) != 0 || ::pipe2(g_donePipe, O_CLOEXEC) != 0) {
        complain(std::string("cannot make a pipe: ") + std::strerror(errno));
        return 1;
    }

    Shared shared;
    shared.options = &o;
    shared.program = program;
    shared.stationDir = StateDirectory() + "/station";
    std::error_code ec;
    fs::create_directories(shared.stationDir, ec);
    shared.operatorFile = shared.stationDir + "/operator.txt";
    shared.upgraded.Load(HistoryFile(StateDirectory()));
    {
        // A run presses Upgrade and waits for it to end; then its input ends, which closes it.
        std::ofstream op(shared.operatorFile, std::ios::trunc);
        op << "press Upgrade\nwait idle\n";
        if (!op) {
            complain("cannot write " + shared.operatorFile);
            return kExitLauncherInput;
        }
    }

    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) ::sigaction(s, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    std::vector<std::string> adapters = o.adapters;
    if (o.allMatching) {
        for (const std::string& name : MatchingAdapters(error)) {
            if (std::find(adapters.begin(), adapters.end(), name) == adapters.end())
                adapters.push_back(name);
        }
        if (adapters.empty()) {
            complain(error.empty() ? std::string("no adapter's gateway answers with the maker's "
                                                 "prefix")
                                   : error);
            return kExitLauncherInput;
        }
    }
    const bool ownNamespaces = adapters.size() > 1;
    std::vector<std::string> notes;
    if (ownNamespaces) {
        if (!HasNetAdminCapability()) {
            complain(
                "several ports need a network namespace each, which the station makes: run "
                "it as root or give it CAP_NET_ADMIN (setcap cap_net_raw,cap_net_admin+ep "
                "on the program)");
            return kExitLauncherInput;
        }
        if (!UndoStale(shared.stationDir, adapters, notes, error)) {
            complain(error);
            return kExitLauncherInput;
        }
        for (const std::string& n : notes) complain(n);
    }

    std::vector<std::unique_ptr<Port>> ports;
    std::vector<Moved> moved;
    auto moveAllBack = [&] {
        for (const Moved& m : moved) {
            std::string why;
            if (!MoveBack(shared.stationDir, m, why))
                complain("cannot give " + m.interface + " back: " + why);
        }
        moved.clear();
    };
    for (const std::string& name : adapters) {
        ports.push_back(std::make_unique<Port>(name, shared));
        if (!ownNamespaces) {
            if (!ports.back()->Open(error)) {
                complain(error);
                return kExitLauncherInput;
            }
            continue;
        }
        Moved m;
        const std::string dir = shared.stationDir + "/" + name;
        fs::create_directories(dir, ec);
        // The package, copied into the port's own home directory.
        fs::remove_all(dir + "/home", ec);
        fs::copy(".", dir + "/home", fs::copy_options::recursive, ec);
        if (ec) {
            complain("cannot copy the home directory for " + name + ": " + ec.message());
            moveAllBack();
            return kExitLauncherInput;
        }
        std::string drive = dir + "/drive_c";
        for (const std::string& option : o.runOptions) {
            if (option.rfind("--drive-c=", 0) == 0)
                drive = option.substr(10) + "/" + name;
        }
        ports.back()->SetOwnDirectories(dir + "/home", drive);
        if (!ReadForMove(name, m, error)) {
            complain(error);
            moveAllBack();
            return kExitLauncherInput;
        }
        moved.push_back(m);
        if (!MoveIn(shared.stationDir, m, error)) {
            complain("cannot give " + name + " a namespace of its own: " + error);
            moveAllBack();
            return kExitLauncherInput;
        }
    }

    PlainBoard plain;
    TuiBoard tui;
    shared.board = &plain;
    if (o.ui == "tui") {
        if (tui.Start(error))
            shared.board = &tui;
        else
            complain(error + "; using plain");
    }

    std::vector<std::thread> loops;
    for (auto& port : ports) {
        loops.emplace_back([&port, &shared, ownNamespaces] {
            if (ownNamespaces) {
                // This thread, and the runs it starts, live in the port's namespace.
                const std::string path = "/run/netns/" + NamespaceOf(port->Name());
                const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
                std::string why;
                if (fd < 0 || ::setns(fd, CLONE_NEWNET) != 0) {
                    shared.board->Note("cannot enter " + path + ": " + std::strerror(errno));
                    if (fd >= 0)
                        ::close(fd);
                    return;
                }
                ::close(fd);
                if (!port->Open(why)) {
                    shared.board->Note(why);
                    return;
                }
            }
            port->Loop();
        });
    }
    for (std::thread& t : loops) t.join();
    shared.board->Stop();
    moveAllBack();
    const int signalNumber = g_stopSignal.load();
    if (signalNumber != 0) {
        const char* name = sigabbrev_np(signalNumber);
        complain(std::string("stopped by SIG") + (name != nullptr ? name : "?"));
        return kExitSignalBase + signalNumber;
    }
    return 0;
}

}  // namespace plat::posix
