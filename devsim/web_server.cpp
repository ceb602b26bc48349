// SPDX-License-Identifier: Apache-2.0
// The device's web server: one request per connection, Basic authorisation on every page.

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <optional>
#include <thread>
#include <vector>

#include "devsim/device_sim.h"
#include "devsim/net.h"
#include "devsim/status_page.h"

namespace devsim {
namespace {

constexpr std::size_t kMaxRequest = 64 * 1024;
constexpr int kRequestTimeoutMs = 10000;
// A trickled answer's pieces come this far apart unless the schedule says otherwise.
constexpr long kTricklePause = 1000;
// A flood ends when the peer closes, the device stops, or after this many bytes.
constexpr std::size_t kFloodLimit = 64u << 20;

enum class Action { kNone, kSave, kReset, kReboot, kFactoryReset };

struct Request {
    std::string method;
    std::string path;
    std::string query;
    std::optional<std::string> authorization;  // the value of the Authorization header
};

std::string Lower(std::string_view text) {
    std::string out(text);
    for (char& ch : out) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return out;
}

// Reads until the empty line that ends the header; the tool sends no body.
std::string ReadRequest(int fd) {
    std::string data;
    char buf[4096];
    while (data.size() < kMaxRequest && data.find("\r\n\r\n") == std::string::npos &&
           data.find("\n\n") == std::string::npos) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, kRequestTimeoutMs) <= 0)
            break;
        const ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            break;
        data.append(buf, static_cast<std::size_t>(n));
    }
    return data;
}

std::optional<Request> Parse(const std::string& data) {
    const std::size_t lineEnd = data.find('\n');
    if (lineEnd == std::string::npos)
        return std::nullopt;
    std::string line = data.substr(0, lineEnd);
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    const std::size_t sp1 = line.find(' ');
    const std::size_t sp2 = line.find(' ', sp1 == std::string::npos ? sp1 : sp1 + 1);
    if (sp1 == std::string::npos || sp2 == std::string::npos ||
        !line.substr(sp2 + 1).starts_with("HTTP/")) {
        return std::nullopt;
    }
    Request req;
    req.method = line.substr(0, sp1);
    const std::string target = line.substr(sp1 + 1, sp2 - sp1 - 1);
    const std::size_t q = target.find('?');
    req.path = target.substr(0, q);
    if (q != std::string::npos)
        req.query = target.substr(q + 1);

    std::size_t pos = lineEnd + 1;
    while (pos < data.size()) {
        std::size_t end = data.find('\n', pos);
        if (end == std::string::npos)
            end = data.size();
        std::string header = data.substr(pos, end - pos);
        pos = end + 1;
        if (!header.empty() && header.back() == '\r')
            header.pop_back();
        if (header.empty())
            break;
        const std::size_t colon = header.find(':');
        if (colon == std::string::npos)
            continue;
        if (Lower(header.substr(0, colon)) == "authorization") {
            std::size_t v = colon + 1;
            while (v < header.size() && header[v] == ' ') ++v;
            req.authorization = header.substr(v);
        }
    }
    return req;
}

bool HasParam(const std::string& query, std::string_view param) {
    std::size_t pos = 0;
    while (pos <= query.size()) {
        std::size_t end = query.find('&', pos);
        if (end == std::string::npos)
            end = query.size();
        if (std::string_view(query).substr(pos, end - pos) == param)
            return true;
        pos = end + 1;
    }
    return false;
}

// Where a cut answer is cut: right after the header, and in the middle of the first occurrence
// of each text given. Sorted, without the answer's ends.
std::vector<std::size_t> CutPoints(const std::string& answer,
                                   const std::vector<std::string>& texts) {
    std::vector<std::size_t> cuts;
    if (const std::size_t header = answer.find("\r\n\r\n"); header != std::string::npos) {
        cuts.push_back(header + 4);
    }
    for (const std::string& text : texts) {
        const std::size_t at = text.size() < 2 ? std::string::npos : answer.find(text);
        if (at != std::string::npos) {
            cuts.push_back(at + text.size() / 2);
        }
    }
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    std::erase_if(cuts, [&](std::size_t c) { return c == 0 || c >= answer.size(); });
    return cuts;
}

std::string SimplePage(std::string_view title, std::string_view text) {
    return "<HTML><HEAD><TITLE>" + std::string(title) + "</TITLE></HEAD><BODY>" +
           std::string(text) + "</BODY></HTML>\r\n";
}

}  // namespace

void DeviceSim::ServeWeb(int fd, int id, const std::string& peer,
                         const std::vector<ScheduledFault>& connectionFaults) {
    const std::string data = ReadRequest(fd);
    nlohmann::json entry = {{"conn", id}, {"peer", peer}, {"bytes", TextFromBytes(data)}};
    const auto req = Parse(data);
    if (!req) {
        if (!data.empty() && ReplyDelay()) {
            net::SendAll(fd, HttpAnswer(400, "Bad Request", SimplePage("400", "400 Bad Request")));
            entry["status"] = 400;
        }
        journal_->Record("http_request", entry);
        return;
    }
    entry["method"] = req->method;
    entry["path"] = req->path;
    entry["query"] = req->query;
    std::vector<ScheduledFault> scheduled = Match({req->path});
    scheduled.insert(scheduled.begin(), connectionFaults.begin(), connectionFaults.end());
    if (const auto fault = BrokenAction()) {
        entry["fault"] = FaultActionName(*fault);
        if (*fault == FaultAction::kRefuse && ReplyDelay()) {
            entry["status"] = 503;
            entry["sent"] =
                net::SendAll(fd, HttpAnswer(503, "Service Unavailable",
                                            SimplePage("503", "503 Service Unavailable")));
        }
        journal_->Record("http_request", entry);
        if (*fault == FaultAction::kSilent)
            StaySilent(fd);
        return;
    }

    // What the schedule does to this exchange, in the order of its entries.
    long delay = 0;
    std::size_t split = 0;
    long splitPause = kCutAnswerPause.count();
    std::optional<std::string> replaced;
    long overstate = 0;
    std::size_t trickle = 0;
    long tricklePause = kTricklePause;
    bool flood = false;
    for (const ScheduledFault& fault : scheduled) {
        switch (fault.act) {
            case Act::kRefuse:
                entry["fault"] = "refuse";
                entry["status"] = 503;
                entry["sent"] =
                    net::SendAll(fd, HttpAnswer(503, "Service Unavailable",
                                                SimplePage("503", "503 Service Unavailable")));
                journal_->Record("http_request", entry);
                return;
            case Act::kReset: {
                entry["fault"] = "reset";
                journal_->Record("http_request", entry);
                const linger hard{1, 0};
                setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
                return;
            }
            case Act::kDrop:
                entry["fault"] = "drop";
                journal_->Record("http_request", entry);
                return;
            case Act::kSilent:
                entry["fault"] = "silent";
                journal_->Record("http_request", entry);
                StaySilent(fd);
                return;
            case Act::kDelay:
                delay += fault.number;
                break;
            case Act::kSplit:
                split = static_cast<std::size_t>(fault.number);
                if (fault.pause >= 0)
                    splitPause = fault.pause;
                break;
            case Act::kReply:
                replaced = fault.text;
                break;
            case Act::kOverstate:
                overstate = fault.number;
                break;
            case Act::kTrickle:
                trickle = static_cast<std::size_t>(fault.number);
                if (fault.pause >= 0)
                    tricklePause = fault.pause;
                break;
            case Act::kFlood:
                flood = true;
                break;
            default:
                break;
        }
    }
    if (delay > 0 && !Pause(delay))
        return;
    if (flood) {
        // An answer without end: a header without a length, then filler that holds no marker.
        static const std::string kFiller = [] {
            std::string filler;
            while (filler.size() < 4096) filler += "<P>flood</P>\r\n";
            return filler;
        }();
        entry["fault"] = "flood";
        std::size_t sent = 0;
        bool ok = net::SendAll(fd, "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n\r\n");
        while (ok && !Stopping() && sent < kFloodLimit) {
            ok = net::SendAll(fd, kFiller);
            sent += ok ? kFiller.size() : 0;
        }
        entry["flood_bytes"] = sent;
        journal_->Record("http_request", entry);
        return;
    }
    if (replaced) {
        // The answer the schedule gives instead, with no action behind it.
        const std::string answer = "HTTP/1.1 " + *replaced + "\r\nContent-Type: text/html\r\n" +
                                   "Connection: close\r\n\r\n" + SimplePage(*replaced, *replaced);
        entry["fault"] = "reply";
        entry["sent"] = net::SendAll(fd, answer);
        entry["answer_bytes"] = answer.size();
        journal_->Record("http_request", entry);
        shutdown(fd, SHUT_WR);
        return;
    }

    bool authorised = false;
    if (req->authorization && Lower(req->authorization->substr(0, 6)) == "basic ") {
        const auto credentials = net::DecodeBase64(req->authorization->substr(6));
        authorised = credentials && *credentials == config_.webUser + ":" + config_.webPassword;
    }
    entry["authorised"] = authorised;

    int code = 200;
    std::string reason = "OK";
    std::string body;
    std::string extra;
    Action action = Action::kNone;
    auto notFound = [&] {
        if (config_.missingPage402) {
            code = 402;
            reason = "Site or Page Not Found";
            body = SimplePage("402", "402 Site or Page Not Found");
        } else {
            code = 404;
            reason = "Not Found";
            body = SimplePage("404", "404 Not Found");
        }
    };

    if (req->method != "GET" && req->method != "HEAD") {
        code = 501;
        reason = "Not Implemented";
        body = SimplePage("501", "501 Not Implemented");
    } else if (!authorised || config_.faults.always401) {
        code = 401;
        reason = "Unauthorized";
        body = SimplePage("401 Unauthorized", "<H1>401 Unauthorized</H1>Authorization required.");
        extra = "WWW-Authenticate: Basic realm=\"ADSL Router\"\r\n";
    } else if (req->path == "/doc/home.htm") {
        if (config_.faults.status404) {
            notFound();
        } else {
            body = StatusPage();
        }
    } else if (req->path == "/doc/save.htm" && HasParam(req->query, "writeparams=1")) {
        action = Action::kSave;
        body = SimplePage("Save", "Settings saved.");
    } else if (req->path == "/doc/default.htm" && HasParam(req->query, "resetdefault=1")) {
        action = Action::kReset;
        body = SimplePage("Default", "Settings restored to factory defaults. Restarting.");
    } else if (req->path == "/doc/doreboot.htm") {
        action = Action::kReboot;
        body = SimplePage("Reboot", "Restarting.");
    } else if (req->path == "/doc/facboot.htm" || req->path == "/doc/dofacdef.htm") {
        action = Action::kFactoryReset;
        body = SimplePage("Factory default", "Factory defaults restored. Restarting.");
    } else if (req->path.starts_with("/doc/")) {
        // Other pages come from the DOC directory of the flash, as the device's pages do.
        const auto page = storage_->Read("/RFA/DOC", req->path.substr(5));
        if (page) {
            body.assign(page->begin(), page->end());
        } else {
            notFound();
        }
    } else {
        notFound();
    }

    std::string answer = HttpAnswer(code, reason, body, extra);
    if (overstate > 0) {
        // The length announced is longer than what follows; the device keeps the connection.
        const std::string said = "Content-Length: " + std::to_string(body.size()) + "\r\n";
        if (const std::size_t at = answer.find(said); at != std::string::npos) {
            answer.replace(at, said.size(),
                           "Content-Length: " +
                               std::to_string(body.size() + static_cast<std::size_t>(overstate)) +
                               "\r\n");
        }
        entry["fault"] = "overstate";
    }
    if (req->method == "HEAD")
        answer.resize(answer.size() - body.size());
    // The whole answer goes out in one write, unless the answers are cut.
    if (!ReplyDelay())
        return;
    entry["status"] = code;
    if (trickle > 0) {
        // Small pieces, a pause after each: the whole answer takes longer than a reader waits.
        entry["fault"] = "trickle";
        bool sent = true;
        std::size_t pieces = 0;
        for (std::size_t from = 0; sent && from < answer.size(); from += trickle) {
            if (from > 0 && !Pause(tricklePause))
                return;
            sent = net::SendAll(fd, std::string_view(answer).substr(from, trickle));
            ++pieces;
        }
        entry["sent"] = sent;
        entry["pieces"] = pieces;
    } else if (split > 0 && !config_.faults.cutAnswers) {
        // Two writes, a pause apart that is longer than the tool waits before it reads.
        const std::size_t at = std::min(split, answer.size() - 1);
        bool sent = net::SendAll(fd, std::string_view(answer).substr(0, at));
        if (!Pause(splitPause))
            return;
        sent = sent && net::SendAll(fd, std::string_view(answer).substr(at));
        entry["sent"] = sent;
        entry["pieces"] = 2;
    } else if (config_.faults.cutAnswers) {
        DeviceState state = State();
        const std::vector<std::size_t> cuts = CutPoints(
            answer,
            {"401 Unauthorized", "404 Not Found", "402 Site or Page Not Found", "st_lan_mac[0]",
             "MacAddress_Value-3>", "COLOR=BLUE>LAN</FONT>", "st_sw_ver = ", "st_customer_sw_ver",
             LanMac(config_), "\"" + state.firmwareVersion + "\"",
             state.customerVersion.empty() ? "" : "\"" + state.customerVersion + "\""});
        bool sent = true;
        std::size_t from = 0;
        for (std::size_t i = 0; sent && i <= cuts.size(); ++i) {
            const std::size_t to = i < cuts.size() ? cuts[i] : answer.size();
            if (i > 0) {
                // A pause of its own, so that each piece comes with a read of its own.
                const auto until = std::chrono::steady_clock::now() + kCutAnswerPause;
                while (!Stopping() && std::chrono::steady_clock::now() < until) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                }
                if (Stopping()) {
                    return;
                }
            }
            sent = net::SendAll(fd, std::string_view(answer).substr(from, to - from));
            from = to;
        }
        entry["sent"] = sent;
        entry["pieces"] = cuts.size() + 1;
    } else {
        entry["sent"] = net::SendAll(fd, answer);
    }
    entry["answer_bytes"] = answer.size();
    journal_->Record("http_request", entry);
    if (overstate > 0) {
        StaySilent(fd);
    } else {
        shutdown(fd, SHUT_WR);
    }

    switch (action) {
        case Action::kNone:
            break;
        case Action::kSave:
            SaveSettings();
            break;
        case Action::kReset:
            ResetSettings();
            Reboot("resetdefault");
            break;
        case Action::kReboot:
            Reboot("doreboot");
            break;
        case Action::kFactoryReset:
            ResetSettings();
            Reboot(req->path == "/doc/facboot.htm" ? "facboot" : "dofacdef");
            break;
    }
}

}  // namespace devsim
