// SPDX-License-Identifier: Apache-2.0
// The device's FTP server: active mode only, one reply per write, the device opening every data
// connection to the endpoint that PORT announced.

#include <arpa/inet.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <optional>
#include <thread>
#include <utility>

#include "devsim/device_sim.h"
#include "devsim/net.h"

namespace devsim {
namespace {

constexpr std::size_t kMaxLine = 4096;
constexpr auto kDataConnectTimeout = std::chrono::milliseconds(5000);
// Between the two writes of a split reply, so that the client sees them apart.
constexpr auto kSplitPause = std::chrono::milliseconds(30);
constexpr std::size_t kLongGreeting = 20000;  // bytes of --long-greeting, line end included
constexpr std::size_t kFloodWrite = 65536;    // bytes of each write of a flood

std::string Upper(std::string_view text) {
    std::string out(text);
    // The cast to unsigned char is needed because toupper() is undefined for negative values,
    // which a byte above 127 can be in a plain char.
    for (char& ch : out) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return out;
}

// Eight digits with leading zeros, so 0x1a2b becomes "00001a2b"; the ninth byte holds the
// terminator.
std::string Hex32(std::uint32_t value) {
    char text[9];
    std::snprintf(text, sizeof text, "%08x", value);
    return text;
}

// "h1,h2,h3,h4,p1,p2"; the numbers may carry leading zeros, as the tool sends them as typed.
std::optional<sockaddr_in> ParsePort(std::string_view arg) {
    unsigned values[6];
    for (int i = 0; i < 6; ++i) {
        while (!arg.empty() && arg.front() == ' ') arg.remove_prefix(1);
        // Numbers are read as decimal, so "010" is 10 and not octal 8. The error code has to be
        // tested before the value, which stays unset when no digits are found.
        const auto [end, ec] = std::from_chars(arg.data(), arg.data() + arg.size(), values[i]);
        if (ec != std::errc() || values[i] > 255)
            return std::nullopt;
        arg.remove_prefix(static_cast<std::size_t>(end - arg.data()));
        while (!arg.empty() && arg.front() == ' ') arg.remove_prefix(1);
        if (i < 5) {
            if (arg.empty() || arg.front() != ',')
                return std::nullopt;
            arg.remove_prefix(1);
        }
    }
    // Trailing blanks are already gone here, so this refuses a seventh number or other text after
    // the sixth.
    if (!arg.empty())
        return std::nullopt;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr =
        htonl((values[0] << 24) | (values[1] << 16) | (values[2] << 8) | values[3]);
    // The port is p1 * 256 + p2: "4,1" gives 1025.
    addr.sin_port = htons(static_cast<std::uint16_t>((values[4] << 8) | values[5]));
    return addr;
}

}  // namespace

class DeviceSim::FtpSession {
  public:
    FtpSession(DeviceSim& sim, int fd, int id, std::string peer)
        : sim_(sim), fd_(fd), id_(id), peer_(std::move(peer)) {}

    void Run() {
        sim_.journal_->Record("ftp_connection", {{"conn", id_}, {"peer", peer_}});
        const bool anySplit =
            std::any_of(sim_.schedule_.begin(), sim_.schedule_.end(),
                        [](const ScheduledFault& f) { return f.act == Act::kSplit; });
        if (anySplit) {
            // Each write goes out at once, so the two parts of a reply travel apart.
            const int on = 1;
            setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        }
        // The greeting counts as an "ftp" exchange too. On a fresh device the greeting is number
        // 1, USER 2 and PASS 3, so "ftp:3:drop" breaks at PASS. The counts belong to the device
        // and run on across sessions.
        if (Broken({"greeting", "ftp"})) {
            sim_.journal_->Record("ftp_closed", {{"conn", id_}});
            return;
        }
        std::string greeting = Greeting();
        if (const ScheduledFault* reply = Scheduled(Act::kReply)) {
            greeting = reply->text;
        }
        // Without a greeting the session still goes on to read commands.
        if (!sim_.config_.faults.noGreeting && !Reply(greeting))
            return;
        std::string line;
        while (ReadLine(line)) {
            sim_.journal_->Record("ftp_command", {{"conn", id_}, {"line", TextFromBytes(line)}});
            // The journal gets the line with its ending; parsing works on a copy without it.
            std::string text = line;
            while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
            // Only the first space separates, so "STOR my file.bin" keeps "my file.bin" whole as
            // the argument. Without a space the entire text is the command.
            const std::size_t space = text.find(' ');
            const std::string command = Upper(text.substr(0, space));
            const std::string arg = space == std::string::npos ? "" : text.substr(space + 1);
            // The command is in upper case by now, so "stor" is counted under the schedule's
            // "STOR". Commands that Handle() doesn't know are counted as well.
            if (Broken({command, "ftp"}))
                break;
            // A scheduled reply stands in for the command, which then has no effect: USER sets no
            // name and PORT stores no endpoint. STOR is left to HandleStore(), which checks the
            // file name first.
            if (const ScheduledFault* reply = Scheduled(Act::kReply);
                reply != nullptr && command != "STOR") {
                if (!Reply(WithArgument(reply->text, arg)))
                    break;
                continue;
            }
            if (!Handle(command, arg))
                break;
        }
        sim_.journal_->Record("ftp_closed", {{"conn", id_}});
    }

  private:
    std::string Greeting() {
        const Faults& faults = sim_.config_.faults;
        std::string text = faults.multilineGreeting ? "220-Welcome to the simulated device.\r\n"
                                                      "220-Active mode only.\r\n"
                                                      "220 FTP server ready."
                                                    : "220 FTP server ready.";
        if (faults.longGreeting) {
            // The filler goes in after the code and its separator, so the first line still starts
            // with "220 " or "220-". The single-line text has 21 characters, so 20000 - 21 - 2 =
            // 19977 dots are added, and Reply() appends the last 2 bytes.
            text.insert(4, std::string(kLongGreeting - text.size() - 2, '.'));
        }
        if (Scheduled(Act::kCoalesce) != nullptr) {
            // The replies to the USER and PASS that the client will send, given ahead.
            text += "\r\n331 Password required for " + sim_.config_.ftpUser +
                    ".\r\n230 User logged in, proceed.";
            // Handle() uses each flag up once, to leave out the reply that has already been given
            // here.
            userAnsweredAhead_ = true;
            passAnsweredAhead_ = true;
        }
        return text;
    }

    // Counts this exchange against the schedule and keeps what acts on it. True when the
    // session is over: the device has reached its fault point (here or earlier), or the
    // schedule refuses, resets, drops or silences this exchange; the action has been carried
    // out then.
    bool Broken(std::initializer_list<std::string_view> kinds) {
        // This replaces the previous exchange's hits, so a pointer from Scheduled() must not be
        // kept past the next call.
        hits_ = sim_.Match(kinds);
        // Cleared each time; otherwise a delay or split would carry over to an exchange that the
        // schedule leaves alone.
        delay_ = 0;
        split_ = 0;
        for (const ScheduledFault& fault : hits_) {
            // Delays of several entries add up, whereas the last split entry replaces earlier
            // ones.
            if (fault.act == Act::kDelay)
                delay_ += fault.number;
            if (fault.act == Act::kSplit) {
                split_ = static_cast<std::size_t>(fault.number);
                splitPause_ =
                    fault.pause >= 0 ? std::chrono::milliseconds(fault.pause) : kSplitPause;
            }
        }
        // A device already broken comes first. After that the order is refuse, silent, drop,
        // reset, whatever their order in the schedule.
        std::optional<FaultAction> action = sim_.BrokenAction();
        if (!action) {
            if (Scheduled(Act::kRefuse)) {
                action = FaultAction::kRefuse;
            } else if (Scheduled(Act::kSilent)) {
                action = FaultAction::kSilent;
            } else if (Scheduled(Act::kDrop)) {
                action = FaultAction::kDrop;
            } else if (Scheduled(Act::kReset)) {
                // Lingering with a time of zero makes the later close of the socket send a reset
                // in place of an orderly end.
                const linger hard{1, 0};
                setsockopt(fd_, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
                return true;
            } else {
                return false;
            }
        }
        // The 421 is subject to the delay and split set above. Its result doesn't matter, since
        // the session ends either way. A drop sends nothing at all.
        if (*action == FaultAction::kRefuse) {
            Reply("421 Service not available, closing control connection.");
        } else if (*action == FaultAction::kSilent) {
            sim_.StaySilent(fd_);
        }
        return true;
    }

    // The entry of the schedule that acts on this exchange with `act`, if any.
    const ScheduledFault* Scheduled(Act act) const {
        // The first match counts. Match() lists hits in the order of its kinds, so an entry for
        // the command itself comes before one for "ftp".
        for (const ScheduledFault& fault : hits_) {
            if (fault.act == act)
                return &fault;
        }
        return nullptr;
    }

    static std::string WithArgument(std::string text, const std::string& arg) {
        // Only the first "{arg}" is replaced: "550 {arg}: Permission denied." with "a.bin" gives
        // "550 a.bin: Permission denied."
        if (const std::size_t at = text.find("{arg}"); at != std::string::npos)
            text.replace(at, 5, arg);
        return text;
    }

    // Returns false when the session is over.
    bool Handle(const std::string& command, const std::string& arg) {
        const Faults& faults = sim_.config_.faults;
        if (command == "USER") {
            user_ = arg;
            // A new USER ends an existing login, so PASS is needed again even for the same name.
            loggedIn_ = false;
            if (std::exchange(userAnsweredAhead_, false))
                return true;
            return Reply("331 Password required for " + arg + ".");
        }
        if (command == "PASS") {
            if (!user_)
                return Reply("503 Login with USER first.");
            // The name is compared only now, so USER gets the same 331 for a wrong name as for the
            // right one.
            if (faults.rejectPass || *user_ != sim_.config_.ftpUser ||
                arg != sim_.config_.ftpPassword) {
                return Reply("530 Login incorrect.");
            }
            loggedIn_ = true;
            // The exchange clears the flag and, if it was set, skips the reply because the
            // greeting carried it.
            if (!std::exchange(passAnsweredAhead_, false) && !Reply("230 User logged in, proceed."))
                return false;
            // The client has its 230 before the connection ends.
            if (faults.closeAfterLogin) {
                sim_.journal_->Record("ftp_closed_after_login", {{"conn", id_}});
                return false;
            }
            return true;
        }
        if (command == "QUIT") {
            Reply("221 Bye");
            return false;
        }
        // Everything below needs a login. Before it, even an unknown command gets 530 and not 502.
        if (!loggedIn_)
            return Reply("530 Please login with USER and PASS.");
        if (command == "TYPE") {
            const std::string type = Upper(arg);
            if (type == "I" || type == "L 8") {
                // binary_ only picks the wording of the 150 reply. Transfers move the bytes
                // unchanged in both modes.
                binary_ = true;
                return Reply("200 Type set to I, binary mode");
            }
            if (type == "A" || type == "A N") {
                binary_ = false;
                return Reply("200 Type set to A, ASCII mode");
            }
            return Reply("504 Command not implemented for that parameter.");
        }
        if (command == "PORT")
            return HandlePort(arg);
        if (command == "STOR")
            return HandleStore(arg);
        if (command == "RETR")
            return HandleRetrieve(arg);
        if (command == "LIST" || command == "NLST")
            return HandleList(command == "LIST");
        if (command == "CWD")
            return HandleCwd(arg);
        if (command == "CDUP")
            return HandleCwd("..");
        if (command == "DELE") {
            const auto info = sim_.storage_->Remove(cwd_, arg);
            if (!info)
                return Reply("550 " + arg + ": No such file.");
            sim_.journal_->Record("file_deleted", {{"conn", id_},
                                                   {"path", info->devicePath},
                                                   {"size", info->size},
                                                   {"crc32", Hex32(info->crc32)}});
            return Reply("250 File deleted successfully");
        }
        if (command == "PWD" || command == "XPWD") {
            return Reply("257 \"" + cwd_ + "\" is current directory.");
        }
        if (command == "NOOP")
            return Reply("200 Command okay.");
        if (command == "SYST")
            return Reply("215 UNIX Type: L8");
        // EPRT, EPSV, PASV, SIZE and the rest: clients fall back to what the device offers.
        return Reply("502 Command not implemented.");
    }

    // A refused PORT leaves an endpoint from an earlier, accepted one in place.
    bool HandlePort(const std::string& arg) {
        const auto addr = ParsePort(arg);
        if (!addr)
            return Reply("501 Syntax error in parameters or arguments.");
        // The device connects back only to the host that holds the control connection.
        const auto peer = net::PeerOf(fd_);
        if (!peer || peer->sin_addr.s_addr != addr->sin_addr.s_addr) {
            sim_.journal_->Record("port_refused",
                                  {{"conn", id_}, {"announced", net::Endpoint(*addr)}});
            return Reply("500 Illegal PORT command.");
        }
        port_ = addr;
        return Reply("200 Port set okay");
    }

    bool HandleCwd(const std::string& arg) {
        // cwd_ changes only when the directory resolves, so a failed CWD leaves the session where
        // it was. CDUP comes through here as "..".
        const auto dir = sim_.storage_->ResolveDir(cwd_, arg);
        if (!dir)
            return Reply("550 " + arg + ": No such directory.");
        cwd_ = *dir;
        // A relative name is answered as sent: the tool matches "/RFA/" + its own spelling.
        const bool relative = !arg.empty() && arg.front() != '/' && arg != "." && arg != "..";
        const std::string shown = relative ? std::string(Storage::kRoot) + "/" + arg : cwd_;
        return Reply("250 Changed directory to " + shown + "\"");
    }

    // Opens the data connection to the announced endpoint; -1 when it cannot be made (the
    // reply has then been sent).
    int OpenData(const std::string& command, bool& ok) {
        // With a result of -1, `ok` tells the caller whether the session goes on: true when the
        // 425 was sent, false when sending it failed.
        ok = true;
        if (!port_) {
            ok = Reply("425 Use PORT first.");
            return -1;
        }
        const sockaddr_in to = *port_;
        // The endpoint is used up even if the connection then fails, so a retry needs a new PORT.
        port_.reset();  // one PORT per transfer
        // The hook runs on this thread and holds up the connection until it returns. It gets the
        // address as dotted text and the port in host byte order.
        if (sim_.config_.beforeDataConnect) {
            char address[INET_ADDRSTRLEN] = {};
            inet_ntop(AF_INET, &to.sin_addr, address, sizeof address);
            sim_.config_.beforeDataConnect(address, ntohs(to.sin_port));
        }
        const int data = net::ConnectFrom(sim_.config_.address, to, kDataConnectTimeout);
        // Saved at once, because building the entry and the calls after it may overwrite errno.
        const int err = errno;
        nlohmann::json entry = {{"conn", id_},
                                {"command", command},
                                {"announced", net::Endpoint(to)},
                                {"ok", data >= 0}};
        if (data >= 0) {
            const auto used = net::PeerOf(data);
            const auto local = net::LocalOf(data);
            entry["used"] = used ? net::Endpoint(*used) : "?";
            entry["local"] = local ? net::Endpoint(*local) : "?";
        } else {
            entry["error"] = std::strerror(err);
        }
        sim_.journal_->Record("data_connection", entry);
        if (data < 0) {
            ok = Reply("425 Can't open data connection.");
            return -1;
        }
        // From here a reboot or Stop() can cut the transfer. Each socket returned must end in
        // CloseData().
        sim_.Register(data);
        return data;
    }

    void CloseData(int data, bool reset) {
        // Unregistering comes first: once closed, the number can be given to a new socket, and a
        // cut meant for this one would hit that.
        sim_.Unregister(data);
        if (reset) {
            net::CloseWithReset(data);
        } else {
            close(data);
        }
    }

    std::string OpeningText() const {
        return binary_ ? "150 Opening BINARY mode data connection"
                       : "150 Opening ASCII mode data connection";
    }

    bool HandleStore(const std::string& name) {
        const Faults& faults = sim_.config_.faults;
        if (!Storage::IsPlainName(name))
            return Reply("553 File name not allowed.");
        if (const ScheduledFault* reply = Scheduled(Act::kReply))
            return Reply(WithArgument(reply->text, name));
        if (Scheduled(Act::kFlood) != nullptr || Scheduled(Act::kNoData) != nullptr) {
            // The transfer is announced, but no data connection is made for it.
            port_.reset();
            return Reply(OpeningText()) &&
                   (Scheduled(Act::kNoData) == nullptr || Reply("226 Transfer complete"));
        }
        const bool merged = Scheduled(Act::kCoalesce) != nullptr;
        const std::string opening =
            merged ? OpeningText() + "\r\n226 Transfer complete" : OpeningText();
        bool ok = true;
        int data = -1;
        if (Scheduled(Act::kOpeningFirst) != nullptr) {
            // The order many servers use: the reply first, then the connection.
            if (!port_)
                return Reply("425 Use PORT first.");
            if (!Reply(opening))
                return false;
            data = OpenData("STOR", ok);
            if (data < 0)
                return ok;
        } else {
            data = OpenData("STOR", ok);
            if (data < 0)
                return ok;
            if (!Reply(opening)) {
                CloseData(data, false);
                return false;
            }
        }
        std::size_t dropAfter = 0;
        {
            const std::vector<ScheduledFault> dataFaults = sim_.Match({"data"});
            std::optional<FaultAction> action = sim_.BrokenAction();
            long delay = 0;
            bool reset = false;
            const ScheduledFault* flood = nullptr;
            for (const ScheduledFault& fault : dataFaults) {
                if (fault.act == Act::kFlood)
                    flood = &fault;
                if (!action && fault.act == Act::kRefuse)
                    action = FaultAction::kRefuse;
                if (!action && fault.act == Act::kSilent)
                    action = FaultAction::kSilent;
                if (!action && fault.act == Act::kDrop)
                    action = FaultAction::kDrop;
                if (fault.act == Act::kReset)
                    reset = true;
                if (fault.act == Act::kDelay)
                    delay += fault.number;
                if (fault.act == Act::kCutData)
                    dropAfter = static_cast<std::size_t>(fault.number);
            }
            if (action) {
                // Silent: the data is never read and nothing more is answered.
                if (*action == FaultAction::kSilent)
                    sim_.StaySilent(fd_);
                CloseData(data, *action != FaultAction::kSilent);
                if (*action == FaultAction::kRefuse)
                    Reply("421 Service not available, closing control connection.");
                return false;
            }
            if (flood != nullptr) {
                // The control connection is flooded while the client sends; nothing is read.
                Flood(*flood);
                CloseData(data, false);
                return false;
            }
            if (reset) {
                // The data connection alone is reset before anything is read.
                CloseData(data, true);
                sim_.journal_->Record("data_dropped",
                                      {{"conn", id_}, {"name", name}, {"bytes", 0}});
                return merged || Reply("426 Connection closed; transfer aborted.");
            }
            if (delay > 0 && !sim_.Pause(delay)) {
                CloseData(data, false);
                return false;
            }
        }
        std::vector<std::uint8_t> bytes;
        std::uint8_t buf[16384];
        bool dropped = false;
        bool failed = false;
        while (true) {
            std::size_t want = sizeof buf;
            if (dropAfter > 0) {
                if (bytes.size() >= dropAfter) {
                    dropped = true;
                    break;
                }
                want = std::min(want, dropAfter - bytes.size());
            }
            const ssize_t n = recv(data, buf, want, 0);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                failed = true;
            if (n <= 0)
                break;
            bytes.insert(bytes.end(), buf, buf + n);
        }
        CloseData(data, dropped);
        if (dropped) {
            sim_.journal_->Record("data_dropped",
                                  {{"conn", id_}, {"name", name}, {"bytes", bytes.size()}});
            return merged || Reply("426 Connection closed; transfer aborted.");
        }
        if (failed || sim_.Stopping())
            return false;
        if (faults.abortTransfer) {
            sim_.journal_->Record("transfer_aborted",
                                  {{"conn", id_}, {"name", name}, {"bytes", bytes.size()}});
            return merged || Reply("451 Transfer aborted: local error in processing.");
        }
        const auto info = sim_.storage_->Write(cwd_, name, bytes);
        if (!info)
            return merged || Reply("452 Requested action not taken.");
        sim_.journal_->Record("file_stored", {{"conn", id_},
                                              {"name", name},
                                              {"path", info->devicePath},
                                              {"size", info->size},
                                              {"crc32", Hex32(info->crc32)}});
        sim_.StoredFile(*info, bytes);
        return merged || Reply("226 Transfer complete");
    }

    bool HandleRetrieve(const std::string& name) {
        // Read before OpenData(), so a missing file gets 550 without using up the PORT.
        const auto bytes = sim_.storage_->Read(cwd_, name);
        if (!bytes)
            return Reply("550 " + name + ": No such file.");
        return SendData("RETR", std::string(bytes->begin(), bytes->end()));
    }

    bool HandleList(bool longForm) {
        std::string listing;
        for (const std::string& name : sim_.storage_->List(cwd_)) {
            // A trailing slash in the storage's listing marks a directory. It is removed from the
            // name shown.
            const bool dir = name.ends_with('/');
            const std::string plain = dir ? name.substr(0, name.size() - 1) : name;
            if (!longForm) {
                listing += plain + "\r\n";
                continue;
            }
            // Directories are not looked up and show size 0, as does a file that is no longer
            // found. Links, owner and date are fixed text.
            const auto info = dir ? std::nullopt : sim_.storage_->Find(cwd_, plain);
            listing += std::string(dir ? "drwxr-xr-x" : "-rw-r--r--") + " 1 root root " +
                       std::to_string(info ? info->size : 0) + " Jan  1 00:00 " + plain + "\r\n";
        }
        return SendData(longForm ? "LIST" : "NLST", listing);
    }

    // Shared by RETR, LIST and NLST: connect, 150, payload, close, final reply. A payload that
    // fails to go out is answered with 426 and the session continues.
    bool SendData(const std::string& command, const std::string& payload) {
        bool ok = true;
        const int data = OpenData(command, ok);
        if (data < 0)
            return ok;
        if (!Reply(OpeningText())) {
            CloseData(data, false);
            return false;
        }
        const bool sent = net::SendAll(data, payload);
        // Closed before the final reply, because the close is what tells the client that the data
        // is complete.
        CloseData(data, false);
        return Reply(sent ? "226 Transfer complete" : "426 Connection closed; transfer aborted.");
    }

    bool ReadLine(std::string& line) {
        while (true) {
            // One read may bring several commands. What follows the first line end stays in
            // buffer_, and later calls return it without reading from the socket.
            const std::size_t nl = buffer_.find('\n');
            if (nl != std::string::npos) {
                line = buffer_.substr(0, nl + 1);
                buffer_.erase(0, nl + 1);
                return true;
            }
            if (buffer_.size() > kMaxLine) {
                buffer_.clear();
                if (!Reply("500 Command line too long."))
                    return false;
            }
            char buf[2048];
            const ssize_t n = recv(fd_, buf, sizeof buf, 0);
            if (n < 0 && errno == EINTR)
                continue;
            // A partial line left when the peer closes is discarded, not run.
            if (n <= 0)
                return false;
            buffer_.append(buf, static_cast<std::size_t>(n));
        }
    }

    // Reply bytes without end on the control connection, until the peer closes it (or no
    // longer takes them) or the device stops.
    void Flood(const ScheduledFault& fault) {
        const std::string unit = fault.text.empty() ? std::string(1024, '.') : fault.text + "\r\n";
        std::string block;
        while (block.size() < kFloodWrite) block += unit;
        std::size_t sent = 0;
        while (!sim_.Stopping() && net::SendAll(fd_, block)) sent += block.size();
        sim_.journal_->Record("ftp_flood", {{"conn", id_}, {"bytes", sent}});
    }

    // One reply, one write (two when the schedule splits this exchange's replies). False when
    // the session is over: the write failed, or the schedule ends the session after this reply
    // (a flood, a reply without its line end).
    bool Reply(const std::string& text) {
        if (!sim_.ReplyDelay())
            return false;
        if (delay_ > 0 && !sim_.Pause(std::exchange(delay_, 0)))
            return false;
        const bool unended = Scheduled(Act::kNoLineEnd) != nullptr;
        const std::string wire = unended ? text : text + "\r\n";
        const std::size_t split = std::min(split_, wire.size() - 1);
        bool sent = false;
        if (split == 0) {
            sent = net::SendAll(fd_, wire);
        } else {
            sent = net::SendAll(fd_, std::string_view(wire).substr(0, split));
            std::this_thread::sleep_for(splitPause_);
            sent = sent && net::SendAll(fd_, std::string_view(wire).substr(split));
        }
        nlohmann::json entry = {{"conn", id_}, {"text", wire}, {"sent", sent}};
        if (split > 0)
            entry["split_at"] = split;
        sim_.journal_->Record("ftp_reply", entry);
        if (!sent || unended)
            return false;
        if (const ScheduledFault* flood = Scheduled(Act::kFlood)) {
            Flood(*flood);
            return false;
        }
        return true;
    }

    DeviceSim& sim_;
    const int fd_;
    const int id_;
    const std::string peer_;
    // Bytes received but not yet returned by ReadLine().
    std::string buffer_;
    // Empty until the first USER, which is how PASS knows that it came too early.
    std::optional<std::string> user_;
    bool loggedIn_ = false;
    bool userAnsweredAhead_ = false;
    bool passAnsweredAhead_ = false;
    bool binary_ = false;
    std::string cwd_ = Storage::kRoot;
    // Set by an accepted PORT and emptied by OpenData().
    std::optional<sockaddr_in> port_;
    std::vector<ScheduledFault> hits_;  // what the schedule does to the current exchange
    long delay_ = 0;                    // before the exchange's first reply
    std::size_t split_ = 0;             // the first write of each of its replies
    std::chrono::milliseconds splitPause_ = kSplitPause;
};

void DeviceSim::ServeFtp(int fd, int id, const std::string& peer) {
    // The session lasts for this call only, so login, directory and endpoint start afresh on each
    // connection.
    FtpSession(*this, fd, id, peer).Run();
}

}  // namespace devsim
