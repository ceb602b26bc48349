// SPDX-License-Identifier: Apache-2.0
#include "frontend/posix/preflight.h"

#include <arpa/inet.h>
#include <curses.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>

#include "app/startup.h"
#include "arj/extract.h"
#include "arj/format.h"
#include "arj/output_tree.h"
#include "arj/package.h"
#include "arj/source.h"
#include "firmware/defaults.h"
#include "firmware/isp_profile.h"
#include "firmware/package.h"
#include "firmware/script_text.h"
#include "firmware/version_names.h"
#include "firmware/versions.h"
#include "frontend/posix/launcher.h"
#include "frontend/posix/plan.h"
#include "netenv/adapters.h"
#include "netenv/local_addresses.h"
#include "platform/display_text.h"
#include "platform/posix/registry_source.h"
#include "platform/system.h"
#include "shared/catalogue.h"
#include "shared/profile.h"
#include "web/page_markers.h"
#include "web/requests.h"

namespace frontend {
namespace fs = std::filesystem;

namespace {

// Every warning and stop, with the words docs/messages.md gives them.
const std::vector<Finding> kFindings = {
    {"no-adapter", "no IPv4 interface that is up has an address the adapter walk matches",
     "connect the modem's port and give it a static address (README: connecting a real modem); "
     "`flashmoor --list-adapters` shows what the walk finds"},
    {"several-adapters",
     "more than one adapter is in use, and a run asks which one leads to the modem",
     "name the modem's adapter with `--adapter NAME` (the pre-flight checked the first with a "
     "gateway)"},
    {"adapter-down", "the adapter is down, or its cable carries no link",
     "check the cable and that the modem is powered, then bring the adapter up"},
    {"no-gateway",
     "the adapter has no default gateway, so the tool does not know the device's address",
     "give the adapter the modem's address as its gateway, then start again"},
    {"dhcp",
     "the adapter takes its address by DHCP: when the modem restarts with its factory "
     "settings, the lease may lapse or change",
     "give the adapter a static address on the modem's subnet (README: connecting a real modem)"},
    {"other-adapter",
     "another adapter has an address on the device's subnet: the device's replies "
     "may leave by the wrong one",
     "take the other adapter down or off that subnet for the upgrade"},
    {"route-elsewhere",
     "a host route or a routing policy sends the device's traffic another way "
     "than straight out of the adapter",
     "remove that route or rule for the upgrade (`ip route get ADDRESS` shows the way taken)"},
    {"no-device", "nothing answers at the device's address (no ARP reply, or no web server)",
     "check the cable and that the modem is powered and has finished starting"},
    {"login-refused", "the device refused the web login with the configured password (401)",
     "set the device's password in `FLASHMOOR_DEVICE_PASSWORD` (docs/settings.md) and check again"},
    {"no-version", "the device's status page showed no version it could be read from",
     "a run would ask whether to go on without a known version; check the device's web page"},
    {"foreign-mac",
     "the device's MAC address lacks the maker's prefix: it is not one of the maker's",
     "check that the cable leads to the right device"},
    {"no-package",
     "the package (`files` and `e5`) is not in the directory the tool is started from",
     "place the package (`files`, `e5`) in the start directory, or start the tool from the "
     "package's directory"},
    {"package-damaged",
     "a member of the package archive does not decode with a correct CRC, or "
     "the archive password does not fit",
     "rebuild the package (docs/package.md), check `FLASHMOOR_ARCHIVE_PASSWORD`"},
    {"package-refused",
     "the package's upgrade script could not store the firmware whole "
     "(a put file missing or too large, no bye step, a missing ISP or annex "
     "directory)",
     "correct `ISP.txt`, or rebuild the package (`flashmoor-mkpkg --check --isp-profile ISP.txt` "
     "shows what is wrong)"},
    {"package-warning", "the package works, but its check found something that deserves a look",
     "see `flashmoor-mkpkg --check` on the package's tree"},
    {"no-space", "the start directory's file system has less room than the unpacked package needs",
     "free room there, or start the tool from a directory with room"},
    {"no-path", "the catalogue has no upgrade path from the device's version to the package's",
     "use the package meant for this device"},
    {"ask", "the device's version is not known, so a run would ask whether to go on",
     "check the device's web page; Yes in a run upgrades without knowing the version"},
    {"firewall-drop",
     "this computer's firewall drops the device's data connections to the ports "
     "a run announces",
     "accept TCP from the device to the ports 2110 to 2303 (or stop the firewall) for the upgrade"},
    {"firewall-unread",
     "the firewall's rules could not be read (`nft list ruleset` and "
     "`iptables-save` need root or CAP_NET_ADMIN)",
     "run the pre-flight with sudo to have the rules checked"},
    {"no-arp-program",
     "the `arp` program (net-tools) is not installed: the run's end cannot clear "
     "the device's ARP entry",
     "install net-tools"},
    {"no-arp-rights", "`arp -d` needs root or the CAP_NET_ADMIN capability, which the tool lacks",
     "run the tool with sudo, or give it the capability: setcap cap_net_admin+ep on the program"},
};

// Builds a check line with no notes; callers that have notes keep the line in a variable and
// append to it before adding it to the report. An empty finding means that no cause and no next
// step are printed.
CheckLine Line(std::string check, CheckResult result, std::string detail,
               std::string finding = {}) {
    return {std::move(check), result, std::move(detail), std::move(finding), {}};
}

// Looks a finding up by its id in a plain scan of the table. An empty or unknown id gives null,
// which the report writers take as "nothing to explain", so an id misspelt at a call to Line loses
// its explanation without any error.
const Finding* FindingOf(const std::string& id) {
    for (const Finding& f : kFindings) {
        if (id == f.id)
            return &f;
    }
    return nullptr;
}

// A program run without a shell, its output read within a bound; nullopt when it could not be
// started or did not end in time (it is killed then).
struct CommandResult {
    // Stays -1 until the program has ended by itself and its status has been read.
    int exitCode = -1;
    std::string out;
};
// Forks, sends the child's stdout into a pipe and reads it until the child closes it or ten
// seconds pass. Only stdout is kept; stdin and stderr go to /dev/null. The caller must look at
// exitCode itself, because a program that ran and failed still returns a result.
std::optional<CommandResult> RunCommand(const std::vector<std::string>& words) {
    int pipeFds[2];
    // With O_CLOEXEC the started program inherits neither pipe end, only the copy that dup2 puts
    // on its stdout. The end of its output therefore shows as end of file once that copy is
    // closed.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return std::nullopt;
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        return std::nullopt;
    }
    if (pid == 0) {
        ::dup2(pipeFds[1], STDOUT_FILENO);
        const int null = ::open("/dev/null", O_RDWR);
        if (null >= 0) {
            ::dup2(null, STDIN_FILENO);
            ::dup2(null, STDERR_FILENO);
        }
        // The pointers refer to the strings in words, which live until the program image is
        // replaced. execvp needs the null pointer at the end to know where the arguments stop.
        std::vector<char*> argv;
        for (const std::string& w : words) argv.push_back(const_cast<char*>(w.c_str()));
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    CommandResult result;
    // One deadline covers the whole output, so a program that keeps printing a little at a time
    // can't stretch the wait beyond ten seconds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    bool timedOut = false;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            timedOut = true;
            break;
        }
        pollfd p{pipeFds[0], POLLIN, 0};
        // A timeout or an interrupted poll goes back to the deadline test above, which is the one
        // place that decides to give up.
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0)
            continue;
        char buffer[4096];
        const ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
        if (n <= 0)
            break;
        // After 4 MiB (4 << 20 bytes) the output is still read but dropped. Stopping the reading
        // instead would leave the child blocked on a full pipe until the deadline.
        if (result.out.size() < (4u << 20))
            result.out.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(pipeFds[0]);
    // The kill comes before waitpid, which would otherwise wait for a program that may never end.
    // waitpid is needed in both cases so that no zombie process stays behind.
    if (timedOut)
        ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Status 127 is what the child returns when execvp fails, so a program that isn't installed
    // looks the same to the caller as one that timed out or was ended by a signal.
    if (timedOut || !WIFEXITED(status) || WEXITSTATUS(status) == 127)
        return std::nullopt;
    result.exitCode = WEXITSTATUS(status);
    return result;
}

// Splits at white space, and runs of spaces count as one. Quotes have no meaning here: a quoted
// text with a space in it becomes two words, each with its one quote mark.
std::vector<std::string> Words(const std::string& line) {
    std::vector<std::string> words;
    std::istringstream in(line);
    std::string w;
    while (in >> w) words.push_back(w);
    return words;
}

// Accepts only a complete dotted IPv4 address and returns it in host byte order, so that masks and
// shifts elsewhere can work on it as a plain number. Anything else, such as an interface name or a
// set reference, gives nullopt.
std::optional<std::uint32_t> ParseAddress(const std::string& text) {
    in_addr a{};
    if (::inet_pton(AF_INET, text.c_str(), &a) != 1)
        return std::nullopt;
    return ntohl(a.s_addr);
}

// An address, or a prefix "A.B.C.D/N", holds the address.
bool PrefixHolds(const std::string& prefix, std::uint32_t address) {
    // Without a slash, substr up to npos takes the whole text, and the prefix length stays 32, so
    // a bare address must match exactly.
    const auto slash = prefix.find('/');
    const auto base = ParseAddress(prefix.substr(0, slash));
    if (!base)
        return false;
    int bits = 32;
    if (slash != std::string::npos)
        bits = std::atoi(prefix.c_str() + slash + 1);
    bits = std::clamp(bits, 0, 32);
    // A length of 24 shifts by 8 and gives the mask 0xFFFFFF00. Length 0 has its own branch
    // because shifting a 32-bit value by 32 is undefined in C++; its mask of 0 lets every address
    // match.
    const std::uint32_t mask = bits == 0 ? 0 : ~std::uint32_t{0} << (32 - bits);
    return (*base & mask) == (address & mask);
}

// A port list as either ruleset writes it: "N", "N-M" (nft) or "N:M" (iptables), or a set.
bool PortsHold(const std::vector<std::string>& items, std::uint16_t port) {
    // Each item is taken by value so that the colon of an iptables range can be turned into a
    // dash. "2000:2200" becomes "2000-2200", with low 2000 and high 2200, and port 2110 is held. A
    // single number is a range whose two ends are equal.
    for (std::string item : items) {
        std::replace(item.begin(), item.end(), ':', '-');
        const auto dash = item.find('-');
        const int low = std::atoi(item.substr(0, dash).c_str());
        const int high = dash == std::string::npos ? low : std::atoi(item.c_str() + dash + 1);
        if (low <= port && port <= high)
            return true;
    }
    return false;
}

// The items of a value at words[i]: one word, or a set "{ a, b }" (nft), or "a,b" (iptables).
std::vector<std::string> ValueItems(const std::vector<std::string>& words, std::size_t& i) {
    // On return i stands on the last word used, the closing brace of a set or the single value, so
    // the caller's own ++i moves to the next term. "{ 22, 80 }" arrives as the words "{", "22,",
    // "80" and "}" and yields the items 22 and 80. An index past the end yields no items.
    std::vector<std::string> items;
    auto add = [&](std::string w) {
        std::string item;
        for (char c : w) {
            // Commas and braces end an item and quote marks are dropped, so "a,b" in one word
            // gives two items, and a quoted interface name compares equal to the plain one.
            if (c == ',' || c == '{' || c == '}') {
                if (!item.empty())
                    items.push_back(item);
                item.clear();
            } else if (c != '"') {
                item += c;
            }
        }
        if (!item.empty())
            items.push_back(item);
    };
    if (i < words.size() && words[i] == "{") {
        for (++i; i < words.size() && words[i] != "}"; ++i) add(words[i]);
    } else if (i < words.size()) {
        add(words[i]);
    }
    return items;
}

// The parts of a connection attempt that the rules are compared with: the source address in host
// byte order, the interface it comes in on and the local port it goes to. The protocol (TCP) and
// the state (new) are fixed in the rule readers.
struct Packet {
    std::uint32_t source = 0;
    std::string interface;
    std::uint16_t port = 0;
};

// NoMatch means the rule was understood and does not apply. Unknown means it holds something not
// understood here, or no verdict at all. Judge treats both alike and goes on to the next rule.
enum class RuleEffect { NoMatch, Accept, Drop, Unknown };

// One nft rule against the packet: a new TCP connection from the device.
RuleEffect NftRule(const std::vector<std::string>& w, const Packet& p) {
    // Matches starts true and each term can only clear it, so a rule that consists of nothing but
    // a verdict applies to every packet. The verdict is kept apart and counts only if all the
    // terms held.
    bool matches = true;
    std::optional<RuleEffect> verdict;
    for (std::size_t i = 0; i < w.size(); ++i) {
        const std::string& t = w[i];
        auto next = [&](std::size_t k) { return i + k < w.size() ? w[i + k] : std::string(); };
        if (t == "#") {
            break;  // "# handle N"
        } else if (t == "ip" && (next(1) == "saddr")) {
            i += 2;
            bool negate = false;
            if (i < w.size() && w[i] == "!=") {
                negate = true;
                ++i;
            }
            bool any = false;
            // A set matches when one of its items does. Comparing that with negate turns the
            // answer round for "!=", so "ip saddr != X drop" applies to every source outside X.
            for (const std::string& item : ValueItems(w, i))
                any = any || PrefixHolds(item, p.source);
            matches = matches && (any != negate);
        } else if ((t == "tcp" || t == "th") && next(1) == "dport") {
            i += 2;
            bool negate = false;
            if (i < w.size() && w[i] == "!=") {
                negate = true;
                ++i;
            }
            // For "tcp dport 2000-2200 drop" and port 2110, i moves two words on to the range, the
            // range holds the port, and the drop that follows becomes the verdict.
            matches = matches && (PortsHold(ValueItems(w, i), p.port) != negate);
        } else if ((t == "udp" || t == "sctp") && next(1) == "dport") {
            // The packet is TCP, so a port term of another protocol rules the match out. Its value
            // is still consumed, or its words would be read as unknown terms.
            matches = false;
            i += 2;
            ValueItems(w, i);
        } else if ((t == "meta" && next(1) == "l4proto") || (t == "ip" && next(1) == "protocol")) {
            i += 2;
            const auto items = ValueItems(w, i);
            matches = matches && std::find(items.begin(), items.end(), "tcp") != items.end();
        } else if (t == "iifname" || t == "iif" || (t == "meta" && next(1) == "iifname")) {
            // "meta iifname" has one word more than the short form; this extra step brings both
            // forms to the same position before the value is read.
            if (t == "meta")
                ++i;
            ++i;
            bool negate = false;
            if (i < w.size() && w[i] == "!=") {
                negate = true;
                ++i;
            }
            const auto items = ValueItems(w, i);
            matches =
                matches &&
                ((std::find(items.begin(), items.end(), p.interface) != items.end()) != negate);
        } else if (t == "ct" && next(1) == "state") {
            i += 2;
            const auto items = ValueItems(w, i);
            // A fresh connection has the state "new". The common rule that accepts only
            // "established,related" therefore does not apply, and the search goes on to later
            // rules.
            matches = matches && std::find(items.begin(), items.end(), "new") != items.end();
        } else if (t == "counter") {
            while (i + 2 < w.size() && (w[i + 1] == "packets" || w[i + 1] == "bytes")) i += 2;
        } else if (t == "comment") {
            ++i;
        } else if (t == "accept") {
            verdict = RuleEffect::Accept;
        } else if (t == "drop") {
            verdict = RuleEffect::Drop;
        } else if (t == "reject") {
            // Rejecting keeps the device from connecting just as dropping does, so both count as a
            // drop.
            verdict = RuleEffect::Drop;
            break;  // "with tcp reset" and the like
        } else if (t.size() > 1 && t.front() == '"') {
            continue;  // a quoted word left by a comment
        } else {
            return RuleEffect::Unknown;  // a match or a verdict (jump, goto) not read here
        }
    }
    // A rule that only counts or sets something decides nothing for the packet, so it must not be
    // taken for an accept or a drop.
    if (!verdict)
        return RuleEffect::Unknown;
    return matches ? *verdict : RuleEffect::NoMatch;
}

// Strips blanks and tabs at both ends, and a carriage return at the end. A line of blanks only
// gives an empty string, because the first search then finds nothing.
std::string Trimmed(const std::string& s) {
    const auto b = s.find_first_not_of(" \t");
    const auto e = s.find_last_not_of(" \t\r");
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

// One chain in the form that Judge needs, whichever program listed it. The rules stay as text and
// in the order of the listing, because the first rule with a verdict decides. where is what the
// report shows as the chain's place.
struct Chain {
    std::string where;
    bool inputHook = false;
    bool policyDrop = false;
    std::vector<std::string> rules;
};

// Tries every port of the range against every input chain and returns the first drop it finds. An
// accept ends only the chain it stands in; the next input chain is still asked, so a connection
// must get through all of them. The rule reader is passed as a function, which lets nft and
// iptables share this walk.
FirewallVerdict Judge(const std::vector<Chain>& chains, const Packet& base, std::uint16_t firstPort,
                      std::uint16_t lastPort,
                      RuleEffect (*rule)(const std::vector<std::string>&, const Packet&)) {
    FirewallVerdict v;
    for (const Chain& chain : chains) {
        // Chains without the input hook see packets only through a jump, and jumps are not
        // followed here.
        if (!chain.inputHook)
            continue;
        // The counter is wider than a port, so a range that ends at 65535 can still end; a 16-bit
        // counter would wrap to 0 and loop for ever.
        for (std::uint32_t port = firstPort; port <= lastPort; ++port) {
            Packet p = base;
            p.port = static_cast<std::uint16_t>(port);
            std::optional<std::string> dropper;
            bool decided = false;
            // The first accept or drop wins, as in the firewall itself. NoMatch and Unknown both
            // leave the port undecided, and if it stays undecided to the end, the chain's policy
            // decides.
            for (const std::string& r : chain.rules) {
                const RuleEffect e = rule(Words(r), p);
                if (e == RuleEffect::Accept) {
                    decided = true;
                    break;
                }
                if (e == RuleEffect::Drop) {
                    decided = true;
                    dropper = r;
                    break;
                }
            }
            if (!decided && chain.policyDrop)
                dropper = "policy drop";
            if (dropper) {
                v.drops = true;
                v.rule = *dropper;
                v.where = chain.where;
                v.port = p.port;
                return v;
            }
        }
    }
    return v;
}

// Reads one "-A INPUT" line against the packet, with the same result rules as NftRule. Here a
// negation is a separate "!" in front of the option, so it is remembered across one loop pass and
// cleared after the option it belongs to.
RuleEffect IptablesRule(const std::vector<std::string>& w, const Packet& p) {
    bool matches = true;
    std::optional<RuleEffect> verdict;
    bool negate = false;
    for (std::size_t i = 2; i < w.size(); ++i) {  // past "-A INPUT"
        const std::string& t = w[i];
        // Advances i onto the option's value and returns it, so the loop's own ++i then reaches
        // the next option. An option at the very end of the line has an empty value.
        auto value = [&] { return i + 1 < w.size() ? w[++i] : std::string(); };
        if (t == "!") {
            negate = true;
            continue;
        }
        if (t == "-s" || t == "--source") {
            bool any = false;
            std::string v = value();
            std::size_t k = 0;
            std::vector<std::string> one{v};
            // A source list such as "a,b" is one word here. Wrapping it in a vector of one lets
            // ValueItems split it just as it splits nft values.
            for (const std::string& item : ValueItems(one, k))
                any = any || PrefixHolds(item, p.source);
            matches = matches && (any != negate);
        } else if (t == "-p" || t == "--protocol") {
            matches = matches && ((value() == "tcp") != negate);
        } else if (t == "--dport" || t == "--dports" || t == "--destination-port") {
            std::vector<std::string> one{value()};
            std::size_t k = 0;
            // "2000:2100,2200" is split at the comma, and PortsHold then reads the colon as a
            // range.
            matches = matches && (PortsHold(ValueItems(one, k), p.port) != negate);
        } else if (t == "-i" || t == "--in-interface") {
            matches = matches && ((value() == p.interface) != negate);
        } else if (t == "--ctstate" || t == "--state") {
            std::vector<std::string> one{value()};
            std::size_t k = 0;
            const auto items = ValueItems(one, k);
            matches = matches &&
                      ((std::find(items.begin(), items.end(), "NEW") != items.end()) != negate);
        } else if (t == "-m") {
            const std::string module = value();
            // These modules only introduce options that are read here. Another module may add a
            // condition that would go unnoticed, so the whole rule is given up as Unknown.
            if (module != "tcp" && module != "conntrack" && module != "state" &&
                module != "multiport" && module != "comment")
                return RuleEffect::Unknown;
        } else if (t == "--comment") {
            value();
        } else if (t == "-j") {
            const std::string target = value();
            if (target == "ACCEPT")
                verdict = RuleEffect::Accept;
            else if (target == "DROP" || target == "REJECT")
                verdict = RuleEffect::Drop;
            else
                return RuleEffect::Unknown;
            // What follows a REJECT only says how to refuse, and those words would otherwise turn
            // the rule into Unknown.
            if (target == "REJECT")
                break;  // --reject-with ...
        } else {
            return RuleEffect::Unknown;
        }
        negate = false;
    }
    if (!verdict)
        return RuleEffect::Unknown;
    return matches ? *verdict : RuleEffect::NoMatch;
}

}  // namespace

// These words appear in all three forms of the report, including the JSON one, where programs may
// compare them. A value that none of the cases returns reads as "not checked".
const char* ResultWord(CheckResult result) {
    switch (result) {
        case CheckResult::Ok:
            return "ok";
        case CheckResult::Warning:
            return "warning";
        case CheckResult::Stop:
            return "stop";
        case CheckResult::NotChecked:
            break;
    }
    return "not checked";
}

const std::vector<Finding>& Findings() {
    return kFindings;
}

// A stop anywhere decides at once, whatever stands before it. Warnings are only remembered until
// all lines have been seen. NotChecked lines do not change the result, so a report made up of ok
// and not checked lines gives the go code.
int PreflightReport::ExitCode() const {
    bool warning = false;
    for (const CheckLine& l : lines) {
        if (l.result == CheckResult::Stop)
            return kExitPreflightStop;
        warning = warning || l.result == CheckResult::Warning;
    }
    return warning ? kExitPreflightWarnings : kExitPreflightGo;
}

// Turns the text of `nft list ruleset` into chains and lets Judge try the ports on them. The
// parser works line by line and counts braces by line: depth 0 is outside, 1 inside a table, 2
// inside a chain or another block.
FirewallVerdict NftVerdict(const std::string& ruleset, const std::string& device,
                           const std::string& interface, std::uint16_t firstPort,
                           std::uint16_t lastPort) {
    std::vector<Chain> chains;
    std::string table;
    Chain* chain = nullptr;
    std::istringstream in(ruleset);
    std::string raw;
    int depth = 0;
    while (std::getline(in, raw)) {
        const std::string line = Trimmed(raw);
        const std::vector<std::string> w = Words(line);
        if (w.empty())
            continue;
        if (w[0] == "table" && w.size() >= 3) {
            // For "table inet filter {" this keeps "inet filter", the family and the name, which
            // together with the chain's name form the place shown in the report.
            table = w[1] + " " + w[2];
            depth = 1;
            chain = nullptr;
            continue;
        }
        if (w[0] == "chain" && w.size() >= 2 && depth == 1) {
            chains.push_back({"table " + table + " chain " + w[1], false, false, {}});
            // The pointer leads into the vector and would dangle after the next push_back. That is
            // why it is set anew right after each push and cleared when its chain closes or a new
            // table begins.
            chain = &chains.back();
            depth = 2;
            continue;
        }
        if (line == "}") {
            depth = std::max(0, depth - 1);
            if (depth < 2)
                chain = nullptr;
            continue;
        }
        // The extra depth lasts until the block's own closing brace, so that brace isn't taken for
        // the end of the table.
        if (line.back() == '{') {
            ++depth;  // a set, map or flowtable: not a chain's rules
            continue;
        }
        if (chain == nullptr || depth != 2)
            continue;
        if (w[0] == "type") {
            // A base chain states its hook and often its policy on one line, as in "type filter
            // hook input priority 0; policy drop;", which sets both flags. A chain without such a
            // line keeps inputHook false and Judge passes over it.
            chain->inputHook = line.find(" hook input ") != std::string::npos;
            chain->policyDrop = line.find("policy drop") != std::string::npos;
            continue;
        }
        if (w[0] == "policy") {
            chain->policyDrop = line.find("drop") != std::string::npos;
            continue;
        }
        chain->rules.push_back(line);
    }
    const auto source = ParseAddress(device);
    return Judge(chains, {source.value_or(0), interface, 0}, firstPort, lastPort, NftRule);
}

// Reads the output of `iptables-save`, which lists several tables one after another. Only the
// INPUT chain of the filter table is collected, so one Chain is enough, with its inputHook set
// from the start.
FirewallVerdict IptablesVerdict(const std::string& rules, const std::string& device,
                                const std::string& interface, std::uint16_t firstPort,
                                std::uint16_t lastPort) {
    Chain input{"table filter chain INPUT", true, false, {}};
    bool filter = false;
    std::istringstream in(rules);
    std::string raw;
    while (std::getline(in, raw)) {
        const std::string line = Trimmed(raw);
        if (line.rfind('*', 0) == 0) {
            // Each line that begins with a star opens a new table and switches the flag, so an
            // INPUT chain of another table is not mixed in.
            filter = line == "*filter";
        } else if (filter && line.rfind(":INPUT ", 0) == 0) {
            // The policy stands on the chain's own line, as in ":INPUT DROP [0:0]"; the counters
            // after it are ignored.
            input.policyDrop = line.rfind(":INPUT DROP", 0) == 0;
        } else if (filter && line.rfind("-A INPUT ", 0) == 0) {
            input.rules.push_back(line);
        }
    }
    const auto source = ParseAddress(device);
    return Judge({input}, {source.value_or(0), interface, 0}, firstPort, lastPort, IptablesRule);
}

namespace {

std::string JsonText(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        // Where char is signed, a byte of a UTF-8 character is negative and would pass the test
        // for control characters below; the unsigned value prevents that.
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", u);
            out += esc;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// Details can hold text that came from the device or from files, so control characters are
// replaced before it is printed.
std::string Shown(const std::string& text) {
    return plat::WithoutControls(text, plat::TextEncoding::Utf8);
}

}  // namespace

// Writes one line for each check, then its notes and, if it has a finding, the cause and the next
// step, indented below it. The last line repeats the overall result with the exit code.
std::string PlainReport(const PreflightReport& report) {
    std::string out;
    for (const CheckLine& l : report.lines) {
        // The newline is added outside Shown, which would otherwise replace it together with the
        // control characters.
        out += Shown(l.check + ": " + ResultWord(l.result) + (l.detail.empty() ? "" : ": ") +
                     l.detail) +
               "\n";
        for (const std::string& note : l.notes) out += "  " + Shown(note) + "\n";
        if (const Finding* f = FindingOf(l.finding); f != nullptr) {
            out += std::string("  cause: ") + f->cause + "\n";
            out += std::string("  next: ") + f->next + "\n";
        }
    }
    const int code = report.ExitCode();
    out += std::string("preflight: ") +
           (code == kExitPreflightStop       ? "stop"
            : code == kExitPreflightWarnings ? "go with warnings"
                                             : "go") +
           " (exit code " + std::to_string(code) + ")\n";
    return out;
}

// Builds a single JSON object followed by a newline. The notes array is present for each check,
// empty or not, while finding, cause and next appear only on checks that have a finding, so a
// reader must treat those three as optional.
std::string JsonReport(const PreflightReport& report) {
    const int code = report.ExitCode();
    std::string out = "{\"result\":";
    out += JsonText(code == kExitPreflightStop       ? "stop"
                    : code == kExitPreflightWarnings ? "warnings"
                                                     : "go");
    out += ",\"exit_code\":" + std::to_string(code) + ",\"checks\":[";
    bool first = true;
    for (const CheckLine& l : report.lines) {
        // The comma goes before each element except the first, so none is left after the last one,
        // which JSON would not allow.
        out += first ? "" : ",";
        first = false;
        out += "{\"check\":" + JsonText(l.check) + ",\"result\":" + JsonText(ResultWord(l.result)) +
               ",\"detail\":" + JsonText(Shown(l.detail));
        out += ",\"notes\":[";
        for (std::size_t i = 0; i < l.notes.size(); ++i)
            out += (i ? "," : "") + JsonText(Shown(l.notes[i]));
        out += "]";
        if (const Finding* f = FindingOf(l.finding); f != nullptr) {
            out += ",\"finding\":" + JsonText(f->id) + ",\"cause\":" + JsonText(f->cause) +
                   ",\"next\":" + JsonText(f->next);
        }
        out += "}";
    }
    return out + "]}\n";
}

namespace {

// One IPv4 address of an interface, with address and mask in host byte order.
struct LocalInterface {
    std::string name;
    std::uint32_t address = 0;
    std::uint32_t mask = 0;
    bool loopback = false;
};

// getifaddrs lists addresses, not interfaces, so an interface with two IPv4 addresses appears
// twice. Interfaces that are down and entries without an IPv4 address are left out. When the list
// can't be read the result is empty, which the caller can't tell from a machine with no such
// address.
std::vector<LocalInterface> LocalInterfaces() {
    std::vector<LocalInterface> out;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return out;
    for (ifaddrs* i = list; i != nullptr; i = i->ifa_next) {
        if (i->ifa_addr == nullptr || i->ifa_addr->sa_family != AF_INET ||
            (i->ifa_flags & IFF_UP) == 0)
            continue;
        LocalInterface l;
        l.name = i->ifa_name;
        l.address = ntohl(reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr);
        // An entry without a mask is taken as a single host, so that it shares a subnet with no
        // address but its own.
        l.mask = i->ifa_netmask != nullptr
                     ? ntohl(reinterpret_cast<const sockaddr_in*>(i->ifa_netmask)->sin_addr.s_addr)
                     : 0xFFFFFFFFu;
        l.loopback = (i->ifa_flags & IFF_LOOPBACK) != 0;
        out.push_back(l);
    }
    ::freeifaddrs(list);
    return out;
}

// Takes the bytes from the highest down: 0x0A000001 gives the parts 10, 0, 0 and 1.
std::string Dotted(std::uint32_t a) {
    return std::to_string(a >> 24) + "." + std::to_string((a >> 16) & 255) + "." +
           std::to_string((a >> 8) & 255) + "." + std::to_string(a & 255);
}

// Counts the one bits from the top and stops at the first zero: 0xFFFFFF00 gives 24. The test n <
// 32 comes first, because a shift by 32 would be undefined for a full mask.
int PrefixLength(std::uint32_t mask) {
    int n = 0;
    while (n < 32 && (mask & (0x80000000u >> n)) != 0) ++n;
    return n;
}

// The neighbour table's entry for the address: its MAC when the device answered ARP.
std::string ArpAnswer(const std::string& address) {
    // The columns are address, hardware type, flags, hardware address, mask and device. Flags of
    // 0x0 mark an entry that was asked for but not answered, so it must not count as an answer
    // even though it is in the table.
    std::ifstream in("/proc/net/arp");
    std::string line;
    std::getline(in, line);  // the heading
    while (std::getline(in, line)) {
        const std::vector<std::string> w = Words(line);
        if (w.size() >= 4 && w[0] == address && w[2] != "0x0" && w[3] != "00:00:00:00:00:00")
            return w[3];
    }
    return {};
}

// The status page read as a run reads it first, from the device's port 80 and nowhere else.
struct WebAnswer {
    bool connected = false;
    std::string text;
};
// Opens a non-blocking connection, sends one status page request and reads the answer, all within
// eight seconds. connected tells a web server that took the connection from one that could not be
// reached; the text may still be empty or cut short when connected is true.
WebAnswer ReadStatusPageOnce(const std::string& device) {
    WebAnswer answer;
    const auto address = ParseAddress(device);
    if (!address)
        return answer;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return answer;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(80);
    to.sin_addr.s_addr = htonl(*address);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(8);
    // Never negative, because poll takes a negative time as "wait without end".
    auto msLeft = [&] {
        return static_cast<int>(
            std::max<long long>(0, std::chrono::duration_cast<std::chrono::milliseconds>(
                                       deadline - std::chrono::steady_clock::now())
                                       .count()));
    };
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0 &&
        errno != EINPROGRESS) {
        ::close(fd);
        return answer;
    }
    pollfd p{fd, POLLOUT, 0};
    int error = 0;
    socklen_t len = sizeof error;
    // The connection gets at most five of the eight seconds. A failed connection also makes the
    // socket writable, so SO_ERROR has to be read before it counts as connected.
    if (::poll(&p, 1, std::min(msLeft(), 5000)) != 1 ||
        ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0 || error != 0) {
        ::close(fd);
        return answer;
    }
    answer.connected = true;
    RequestBuffer request;
    BuildRequest(WebRequest::kStatusPage, device, request);
    const std::string_view bytes = request.view();
    std::size_t sent = 0;
    while (sent < bytes.size() && msLeft() > 0) {
        // send may take only part of the request, so sent keeps the place. MSG_NOSIGNAL turns a
        // connection closed by the device into an error return; without it, SIGPIPE would end the
        // program.
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        pollfd w{fd, POLLOUT, 0};
        // EAGAIN only means that the socket's buffer is full, and the poll below waits for room.
        // Other errors end the sending, and the reading still takes whatever the device has
        // answered.
        if (n < 0 && errno != EAGAIN)
            break;
        ::poll(&w, 1, msLeft());
    }
    constexpr std::size_t kLimit = 16000;  // as much as a run keeps of the answer
    while (answer.text.size() < kLimit && msLeft() > 0) {
        pollfd r{fd, POLLIN, 0};
        if (::poll(&r, 1, msLeft()) != 1)
            break;
        char buffer[2048];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        answer.text.append(buffer, static_cast<std::size_t>(n));
        // Once the announced size has arrived, the reading stops without waiting for the device to
        // close. An answer that announces none is read until the close, the limit or the deadline.
        const auto whole = AnnouncedAnswerSize(answer.text);
        if (whole && answer.text.size() >= *whole)
            break;
    }
    ::close(fd);
    // The last piece read can carry the text past the limit, so it is cut back to exactly that
    // size.
    if (answer.text.size() > kLimit)
        answer.text.resize(kLimit);
    return answer;
}

// Looks for an executable in each directory of PATH, much as execvp will when the program is run.
// Empty parts are skipped, and a PATH that is not set falls back to two usual directories.
bool OnSearchPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    // The last part ends at the size of the string, which moves start one past it and ends the
    // loop. For "/usr/bin:/bin" (13 characters) start takes the values 0, 9 and then 14.
    while (start <= dirs.size()) {
        const std::size_t end = std::min(dirs.find(':', start), dirs.size());
        const std::string dir = dirs.substr(start, end - start);
        if (!dir.empty() && ::access((dir + "/" + program).c_str(), X_OK) == 0)
            return true;
        start = end + 1;
    }
    return false;
}

// A private directory for the package's tree while its script is checked, removed after.
class ScratchDirectory {
  public:
    // An empty path() means that no directory could be made, and callers must test for it. mkdtemp
    // writes the final name into the pattern and creates the directory for this user alone.
    ScratchDirectory() {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern =
            std::string(tmp != nullptr && *tmp ? tmp : "/tmp") + "/flashmoor-preflight-XXXXXX";
        if (::mkdtemp(pattern.data()) != nullptr)
            path_ = pattern;
    }
    // The error code form of remove_all is used so that a failed removal can't throw out of a
    // destructor. The object must outlive every reading of the tree, since the files vanish with
    // it.
    ~ScratchDirectory() {
        std::error_code ec;
        if (!path_.empty())
            fs::remove_all(path_, ec);
    }
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

std::string PackageLooked(const std::string& home) {
    return "looked in " + home + " (the directory the tool is started from)";
}

// What CheckPlan needs to know about the package. The contents are copied out of the scratch tree,
// so they stay valid after that tree is gone. usable turns true only at the very end of
// CheckPackageFiles; name alone can be set while usable is still false.
struct PackageFacts {
    bool usable = false;  // the archive decoded and the script was checked
    std::string name;
    std::vector<std::string> entries;
    std::map<std::string, std::uint64_t> sizes;  // files under the package directory
};

// Checks the package in stages: both files present, the archive decodes, enough room, the tree
// unpacks, the script passes. Most failures add a line and return at once, because the later
// stages build on the earlier ones. A shortage of space is the exception: it is a stop, but the
// script is still checked, so one report shows both.
PackageFacts CheckPackageFiles(const std::string& home, PreflightReport& report) {
    PackageFacts facts;
    const fs::path archive = fs::path(home) / RenZipFileName;
    const fs::path extractor = fs::path(home) / RenArjName;
    std::error_code ec;
    const bool haveArchive = fs::is_regular_file(archive, ec);
    const bool haveExtractor = fs::is_regular_file(extractor, ec);
    if (!haveArchive || !haveExtractor) {
        std::string missing = !haveArchive && !haveExtractor ? "files and e5 are missing"
                              : !haveArchive                 ? "files is missing"
                                                             : "e5 is missing";
        report.lines.push_back(
            Line("package", CheckResult::Stop, missing + "; " + PackageLooked(home), "no-package"));
        return facts;
    }
    report.lines.push_back(
        Line("package", CheckResult::Ok, "files and e5 present; " + PackageLooked(home)));

    const std::string password = PROC_PROF.ArchivePassword.str();
    std::uint64_t unpacked = 0;
    try {
        // The archive is read twice, once to test every member and once for the list of entries,
        // each time from a newly opened source. The sizes of the listed files add up to the room
        // needed.
        arj::FileSource source(archive.string());
        const arj::ExtractResult tested = arj::TestArchive(source, password);
        arj::FileSource again(archive.string());
        const arj::Archive listed = arj::ReadArchive(again);
        for (const arj::Entry& e : listed.entries) {
            if (e.is_file())
                unpacked += e.original_size;
        }
        report.lines.push_back(Line("package archive", CheckResult::Ok,
                                    std::to_string(tested.files) + " files, every CRC correct, " +
                                        SizeText(unpacked) + " unpacked"));
    } catch (const std::exception& e) {
        // The exception's own text becomes the detail of the line. A damaged archive has no tree
        // worth checking, so nothing further is tried.
        report.lines.push_back(
            Line("package archive", CheckResult::Stop, e.what(), "package-damaged"));
        return facts;
    }

    struct statvfs room {};
    if (::statvfs(home.c_str(), &room) == 0) {
        // f_bavail counts the blocks an ordinary user may take, without the part kept for root, in
        // units of f_frsize. The cast comes first so that the product is computed in 64 bits.
        const std::uint64_t free = static_cast<std::uint64_t>(room.f_bavail) * room.f_frsize;
        const std::string detail = "the unpacked tree needs " + SizeText(unpacked) + ", " +
                                   SizeText(free) + " free in " + home;
        report.lines.push_back(Line("free space",
                                    free >= unpacked ? CheckResult::Ok : CheckResult::Stop, detail,
                                    free >= unpacked ? "" : "no-space"));
    } else {
        report.lines.push_back(
            Line("free space", CheckResult::NotChecked, "cannot read the free space of " + home));
    }

    // Everything below reads from this directory, and each return removes it again.
    ScratchDirectory scratch;
    if (scratch.path().empty()) {
        report.lines.push_back(Line("package script", CheckResult::NotChecked,
                                    "no temporary directory to check the script in"));
        return facts;
    }
    try {
        arj::FileSource source(archive.string());
        auto tree = arj::OpenOutputTree(scratch.path());
        arj::ExtractOptions options;
        options.password = password;
        arj::ExtractArchive(source, *tree, options);
    } catch (const std::exception& e) {
        // The archive has already passed its test, so a failure here is reported as "not checked"
        // and not as a fault of the package.
        report.lines.push_back(
            Line("package script", CheckResult::NotChecked,
                 std::string("the tree could not be unpacked to be checked: ") + e.what()));
        return facts;
    }
    pkg::CheckOptions choice;
    const fs::path isp = fs::path(home) / kIspProfileFile;
    std::string choiceText = "no ISP.txt: ISP directory 1, no annex";
    try {
        if (fs::exists(isp, ec)) {
            // With an ISP.txt only the directories it chooses are checked. Without one, the
            // default directory and an empty annex stand in, the same choice that goes into the
            // record at the end of this function.
            choice = pkg::ChoicesOfIspProfile(isp);
            choiceText = "as ISP.txt chooses";
        } else {
            choice.isp_directories = {std::string(script::kDefaultIspDirectory)};
            choice.annexes = {""};
        }
    } catch (const std::exception& e) {
        report.lines.push_back(
            Line("package script", CheckResult::Stop, e.what(), "package-refused"));
        return facts;
    }
    const pkg::CheckResult checked = pkg::CheckPackage(scratch.path(), choice);
    facts.name = checked.package_name;
    if (!checked.problems.empty()) {
        // The first problem becomes the detail and the others become notes, so one line shows them
        // all.
        CheckLine line = Line("package script", CheckResult::Stop,
                              pkg::FormatFinding(checked.problems.front()), "package-refused");
        for (std::size_t i = 1; i < checked.problems.size(); ++i)
            line.notes.push_back(pkg::FormatFinding(checked.problems[i]));
        report.lines.push_back(line);
        return facts;
    }
    CheckLine line =
        Line("package script", checked.warnings.empty() ? CheckResult::Ok : CheckResult::Warning,
             "package " + facts.name + ", script checked " + choiceText,
             checked.warnings.empty() ? "" : "package-warning");
    for (const pkg::Finding& w : checked.warnings) line.notes.push_back(pkg::FormatFinding(w));
    report.lines.push_back(line);

    const fs::path packageDir = fs::path(scratch.path()) / "Firmware" / facts.name;
    std::ifstream script(packageDir / script::kScriptFileName, std::ios::binary);
    std::stringstream content;
    content << script.rdbuf();
    // Only the lines that count as stored are kept, because BuildPlan takes an entry's index in
    // this list as its script entry number.
    for (const std::string& l : script::ReadScriptLines(content.str())) {
        if (script::IsStoredLine(l))
            facts.entries.push_back(l);
    }
    for (auto it = fs::recursive_directory_iterator(packageDir, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // The keys are paths below the package directory with '/' between the parts, the same form
        // that BuildPlan asks for. A file b.bin in directory a gets the key "a/b.bin".
        if (it->is_regular_file(ec))
            facts.sizes[fs::relative(it->path(), packageDir, ec).generic_string()] =
                it->file_size(ec);
    }
    facts.usable = true;
    if (fs::exists(isp, ec)) {
        std::ifstream ispIn(isp, std::ios::binary);
        std::stringstream ispText;
        ispText << ispIn.rdbuf();
        const script::IspChoice chosen = script::ReadIspProfile(ispText.str());
        // CheckPlan takes the ISP directory and the annex from the record, so they must be set
        // before it runs.
        PROC_PROF.ISPDirectory = chosen.ispDirectory.empty()
                                     ? std::string(script::kDefaultIspDirectory)
                                     : chosen.ispDirectory;
        PROC_PROF.AnnexType = chosen.annexType.substr(0, script::kAnnexTypeLength);
    } else {
        PROC_PROF.ISPDirectory = script::kDefaultIspDirectory;
        PROC_PROF.AnnexType.clear();
    }
    return facts;
}

}  // namespace

namespace {

// A copy of one adapter's entry. found is false in a default-built object, which is how
// ChooseAdapter says that it has none to offer.
struct ChosenAdapter {
    bool found = false;
    std::string description;
    std::string address;
    std::string gateway;
};

// Fills the record's adapter list and picks the one to check: the adapter named in the options,
// the only one, or the first with a gateway. A clear choice adds no line here, since CheckAdapter
// reports on it; a line is added only when none was found or when the choice was a guess.
ChosenAdapter ChooseAdapter(const PreflightOptions& options, PreflightReport& report) {
    plat::OsVersion version;
    const bool queried = plat::QueryOsVersion(version);
    PROC_PROF.OsVersionId = OsVersionIdFor(queried, version);
    GetActiveIP();
    Get_Regedit();
    std::vector<ChosenAdapter> adapters;
    // The count is held against the array's size too, so a larger count can't lead past its end.
    for (std::size_t i = 0; i < PROC_PROF.NetAdapterNum && i < kMaxNetAdapters; ++i) {
        const NetAdapter& a = PROC_PROF.NetAdapters[i];
        adapters.push_back({true, a.DriverDesc.str(), a.PCIP.str(), a.DUTIP.str()});
    }
    if (adapters.empty()) {
        report.lines.push_back(
            Line("adapter", CheckResult::Stop, "no adapter found", "no-adapter"));
        return {};
    }
    if (!options.adapter.empty()) {
        for (const ChosenAdapter& a : adapters) {
            // A description such as "eth0 some card" can be named in full, by its first word
            // "eth0" or by its address. If two adapters fit, the earlier one is taken.
            const std::string firstWord = a.description.substr(0, a.description.find(' '));
            if (a.description == options.adapter || firstWord == options.adapter ||
                a.address == options.adapter)
                return a;
        }
        report.lines.push_back(Line("adapter", CheckResult::Stop,
                                    "no adapter called '" + options.adapter + "'", "no-adapter"));
        return {};
    }
    if (adapters.size() == 1)
        return adapters.front();
    // If no adapter has a gateway, the first one stays chosen, and CheckAdapter then reports the
    // missing gateway as a stop.
    ChosenAdapter chosen = adapters.front();
    for (const ChosenAdapter& a : adapters) {
        if (!a.gateway.empty()) {
            chosen = a;
            break;
        }
    }
    report.lines.push_back(Line("adapters", CheckResult::Warning,
                                std::to_string(adapters.size()) + " adapters; checked " +
                                    chosen.description + " (" + chosen.address + ")",
                                "several-adapters"));
    return chosen;
}

// The adapter's own state; false when a run could not start from it.
bool CheckAdapter(const ChosenAdapter& a, const plat::posix::LiveInterface& live,
                  PreflightReport& report) {
    std::string detail = a.description + ", " + a.address;
    if (!live.mask.empty())
        detail += "/" + live.mask;
    if (!live.link.empty())
        detail += ", link " + live.link;
    // The gateway is taken as the device's address, so without one there is nothing to connect to
    // and no device check can follow.
    if (a.gateway.empty()) {
        report.lines.push_back(
            Line("adapter", CheckResult::Stop, detail + ", no default gateway", "no-gateway"));
        return false;
    }
    detail += ", gateway " + a.gateway;
    // An empty link state means that it isn't known, and that alone does not stop the check.
    if (!live.link.empty() && live.link != "up") {
        report.lines.push_back(Line("adapter", CheckResult::Stop, detail, "adapter-down"));
        return false;
    }
    bool dhcp = false;
    if (!live.name.empty()) {
        // An address the system leases has a lifetime: "dynamic" in its line.
        if (const auto shown = RunCommand({"ip", "-o", "-4", "addr", "show", "dev", live.name})) {
            std::istringstream lines(shown->out);
            for (std::string line; std::getline(lines, line);) {
                // The blank before and the slash after the address make sure that a longer address
                // containing the same digits does not match.
                if (line.find(" " + a.address + "/") != std::string::npos)
                    dhcp = line.find(" dynamic") != std::string::npos;
            }
        }
    }
    detail += dhcp ? ", address by DHCP" : ", fixed address";
    // A leased address is only a warning: the function still returns true, and the device is
    // checked.
    report.lines.push_back(
        Line("adapter", dhcp ? CheckResult::Warning : CheckResult::Ok, detail, dhcp ? "dhcp" : ""));
    return true;
}

// Makes two checks on the way to the device: whether another interface shares its subnet, and
// which route the kernel would really take. Neither can stop a run; they give warnings or "not
// checked".
void CheckNeighbours(const ChosenAdapter& a, const plat::posix::LiveInterface& live,
                     PreflightReport& report) {
    const auto device = ParseAddress(a.gateway);
    std::vector<std::string> others;
    for (const LocalInterface& l : LocalInterfaces()) {
        if (l.loopback || l.name == live.name || !device)
            continue;
        // The comparison uses the other interface's own mask. With a /24 mask, two addresses that
        // differ only in their last byte count as the same subnet, and the interface is listed.
        if ((l.address & l.mask) == (*device & l.mask))
            others.push_back(l.name + " " + Dotted(l.address) + "/" +
                             std::to_string(PrefixLength(l.mask)));
    }
    if (others.empty()) {
        report.lines.push_back(
            Line("other adapters", CheckResult::Ok, "none on the device's subnet"));
    } else {
        std::string list;
        for (const std::string& o : others) list += (list.empty() ? "" : ", ") + o;
        report.lines.push_back(Line("other adapters", CheckResult::Warning, list, "other-adapter"));
    }
    const auto route = RunCommand({"ip", "-o", "route", "get", a.gateway});
    if (!route || route->exitCode != 0) {
        report.lines.push_back(
            Line("route", CheckResult::NotChecked, "`ip route get` gave no answer"));
        return;
    }
    const std::vector<std::string> w = Words(route->out.substr(0, route->out.find('\n')));
    std::string dev, via;
    for (std::size_t i = 0; i + 1 < w.size(); ++i) {
        // Each keyword is followed by its value, so the loop ends one word early and w[i + 1]
        // always exists.
        if (w[i] == "dev")
            dev = w[i + 1];
        if (w[i] == "via")
            via = w[i + 1];
    }
    // The device should be a direct neighbour on the adapter's own link. A "via" means that
    // another router stands in between, even when the interface is the right one.
    const bool straight = dev == live.name && via.empty();
    std::string detail = "to " + a.gateway + " by " + (dev.empty() ? std::string("?") : dev);
    if (!via.empty())
        detail += " via " + via;
    report.lines.push_back(Line("route", straight ? CheckResult::Ok : CheckResult::Warning, detail,
                                straight ? "" : "route-elsewhere"));
}

// The device's answers; true when its status page allowed the version decision.
struct DeviceFacts {
    bool read = false;
    bool versionUnknown = true;
};

// Asks the device for its status page and judges the answer: reachable, login accepted, version
// found, maker's prefix on the MAC. It also puts the version text into the record, where CheckPlan
// picks it up.
DeviceFacts CheckDevice(const ChosenAdapter& a, PreflightReport& report) {
    DeviceFacts facts;
    const WebAnswer answer = ReadStatusPageOnce(a.gateway);
    // The neighbour table is read after the connection attempt, because that attempt is what makes
    // the kernel ask for the device's MAC address.
    const std::string mac = ArpAnswer(a.gateway);
    if (!answer.connected) {
        // An ARP answer without a web server points to a device that is there but not ready, so
        // the two cases get different words under the same finding.
        report.lines.push_back(Line("device", CheckResult::Stop,
                                    mac.empty() ? "no ARP answer at " + a.gateway
                                                : "answers ARP at " + a.gateway + " (" + mac +
                                                      "), but its web server does not",
                                    "no-device"));
        return facts;
    }
    report.lines.push_back(
        Line("device", CheckResult::Ok,
             "answers at " + a.gateway + (mac.empty() ? "" : " (ARP: " + mac + ")")));
    // Searched as the zero-terminated text a run searches.
    const std::string text(answer.text.c_str());
    const StatusPageFacts page = ExamineStatusPage(text);
    if (page.unauthorized) {
        report.lines.push_back(
            Line("web login", CheckResult::Stop, "401 Unauthorized", "login-refused"));
        return facts;
    }
    // Set even when the page shows no version, since the decision can still be made as a question
    // to the user. Only an unreachable device or a refused login leaves it false.
    facts.read = true;
    if (page.missing || !page.versionFound) {
        report.lines.push_back(
            Line("web login", CheckResult::Warning,
                 page.missing ? "the status page is missing" : "no version on the status page",
                 "no-version"));
    } else {
        PROC_PROF.CompleteFirmwareVersion = page.version;
        report.lines.push_back(Line("web login", CheckResult::Ok,
                                    "status page read: version " +
                                        PROC_PROF.CompleteFirmwareVersion.str() + ", MAC " +
                                        std::string(page.mac)));
        facts.versionUnknown = false;
    }
    const std::string pageMac(page.mac);
    const std::string_view prefix = MakerPrefix();
    // A page without a MAC address is a stop as well, with its own wording. It does not change the
    // facts, so the plan is still worked out and shown.
    if (page.macFound && pageMac.substr(0, prefix.size()) == prefix) {
        report.lines.push_back(
            Line("maker prefix", CheckResult::Ok, pageMac + " begins with " + std::string(prefix)));
    } else {
        report.lines.push_back(Line("maker prefix", CheckResult::Stop,
                                    (page.macFound ? pageMac : std::string("no MAC on the page")) +
                                        "; the maker's prefix is " + std::string(prefix),
                                    "foreign-mac"));
    }
    return facts;
}

// Searches the text for every known name and keeps the last that fits, so when one name is part of
// another, the order of the table decides. With no match the code is 0.
std::uint16_t DeviceVersionCode(std::string_view text) {
    std::uint16_t code = 0;
    for (const KnownVersion& v : kDeviceVersions) {
        if (text.find(v.name) != std::string_view::npos)
            code = v.code;
    }
    return code;
}

// The decision and the plan; the number of files it stores (for the firewall's ports).
std::size_t CheckPlan(const DeviceFacts& device, const PackageFacts& package,
                      PreflightReport& report) {
    // Needs both the device's page and a checked package. The return value of 1 on this and the
    // other early way out still gives the firewall check one port to try.
    if (!device.read || !package.usable) {
        report.lines.push_back(
            Line("plan", CheckResult::NotChecked,
                 !device.read ? "the device's page was not read" : "the package was not checked"));
        return 1;
    }
    // The record is filled in before GetFirmwareVersion is called, and Decide then takes its texts
    // from the record. An unknown version is passed on as code 0.
    PROC_PROF.CurrentVersion =
        device.versionUnknown ? 0 : DeviceVersionCode(PROC_PROF.CompleteFirmwareVersion.view());
    PROC_PROF.UpgradeFirmwareVersion = package.name;
    PROC_PROF.UpgradeVersion = PackageVersionCode(package.name);
    GetFirmwareVersion();
    const UpgradeDecision decision =
        Decide({device.versionUnknown, PROC_PROF.CurrentVersion, PROC_PROF.UpgradeVersion,
                PROC_PROF.CurrentFirmwareText.view(), PROC_PROF.UpgradeFirmwareVersion.view()});
    // Every decision other than upgrade or ask ends here with the message a run would show, quoted
    // in the detail.
    if (decision.action != UpgradeAction::Upgrade && decision.action != UpgradeAction::Ask) {
        std::string text = CatalogueText(decision.message);
        text.append(decision.messageTail);
        report.lines.push_back(Line("plan", CheckResult::Stop,
                                    "from " + PROC_PROF.CurrentFirmwareText.str() + " to " +
                                        package.name + ": \"" + text + "\"",
                                    "no-path"));
        return 1;
    }
    PlanInput in;
    in.entries = package.entries;
    in.ispDirectory = PROC_PROF.ISPDirectory.str();
    in.annexType = PROC_PROF.AnnexType.str();
    // The callback holds a reference to package, which is enough because BuildPlan finishes before
    // this function returns.
    in.sizeOf = [&package](const std::string& path) -> std::optional<std::uint64_t> {
        const auto it = package.sizes.find(path);
        if (it == package.sizes.end())
            return std::nullopt;
        return it->second;
    };
    in.current = PROC_PROF.CurrentVersion;
    in.upgrade = PROC_PROF.UpgradeVersion;
    in.path = decision.path;
    in.packageName = package.name;
    const Plan plan = BuildPlan(in);
    CheckLine line =
        Line("plan", decision.action == UpgradeAction::Ask ? CheckResult::Warning : CheckResult::Ok,
             "path " + std::to_string(decision.path) + ": " + PlanLine(plan) +
                 "; the device then shows " + plan.expectedVersion,
             decision.action == UpgradeAction::Ask ? "ask" : "");
    if (decision.action == UpgradeAction::Ask)
        line.notes.push_back(std::string("a run would ask: \"") + CatalogueText(decision.message) +
                             "\"");
    for (const PlannedFile& f : plan.files)
        line.notes.push_back("stores " + f.path + " (" + SizeText(f.size) + ")");
    if (!plan.interlude.empty())
        line.notes.push_back("asks for " + plan.interlude + " at the script's cd TMP step");
    line.notes.push_back("ends with " + plan.ending +
                         (plan.removal ? ", then removes a page file" : ""));
    report.lines.push_back(line);
    // At least 1, because CheckFirewall computes its last port as first + files - 1.
    return std::max<std::size_t>(1, plan.files.size());
}

// Works out the ports the plan's files will use, one for each file, and asks whichever firewall
// listing can be read about them. A drop is a warning and not a stop.
void CheckFirewall(const ChosenAdapter& a, const std::string& interface, std::size_t files,
                   PreflightReport& report) {
    const std::uint16_t first = kFtpDataPortBase;
    // Three files give the ports first to first + 2. A plan with more files than the range has
    // ports is cut off at the last port of the range.
    const auto last =
        static_cast<std::uint16_t>(std::min<std::size_t>(kFtpDataPortLast, first + files - 1));
    const std::string ports =
        std::to_string(first) + (last != first ? "-" + std::to_string(last) : "");
    FirewallVerdict verdict;
    std::string source;
    // iptables is tried only when nft can't be run or ends with an error. An nft listing that is
    // empty but was read counts as an answer.
    if (const auto nft = RunCommand({"nft", "list", "ruleset"}); nft && nft->exitCode == 0) {
        verdict = NftVerdict(nft->out, a.gateway, interface, first, last);
        source = "nft";
    } else if (const auto ipt = RunCommand({"iptables-save"}); ipt && ipt->exitCode == 0) {
        verdict = IptablesVerdict(ipt->out, a.gateway, interface, first, last);
        source = "iptables";
    } else {
        report.lines.push_back(Line("firewall", CheckResult::NotChecked,
                                    "the rules could not be read", "firewall-unread"));
        return;
    }
    if (verdict.drops) {
        report.lines.push_back(Line("firewall", CheckResult::Warning,
                                    "TCP from " + a.gateway + " to port " +
                                        std::to_string(verdict.port) + " is dropped by '" +
                                        verdict.rule + "' (" + verdict.where + ")",
                                    "firewall-drop"));
    } else {
        report.lines.push_back(
            Line("firewall", CheckResult::Ok,
                 "no " + source + " rule drops TCP from " + a.gateway + " to ports " + ports));
    }
}

// Looks first for the program and then for the right to use it, so only one of the two findings is
// reported at a time. Both are warnings, as they concern only the end of a run.
void CheckArp(PreflightReport& report) {
    if (!OnSearchPath("arp")) {
        report.lines.push_back(Line("arp", CheckResult::Warning,
                                    "no arp program on the search path", "no-arp-program"));
    } else if (!plat::posix::HasNetAdminCapability()) {
        report.lines.push_back(Line("arp", CheckResult::Warning,
                                    "arp present; no right to clear an entry", "no-arp-rights"));
    } else {
        report.lines.push_back(
            Line("arp", CheckResult::Ok, "arp present, with the right to clear an entry"));
    }
}

}  // namespace

// Runs all the checks in the order in which they need each other: the adapter gives the device's
// address, the device and the package together give the plan, and the plan gives the number of
// ports for the firewall. A failed step does not end the report; whatever depended on it is
// entered as "not checked".
PreflightReport RunPreflight(const PreflightOptions& options) {
    PreflightReport report;
    // The checks pass facts to each other through the global record PROC_PROF, so it has to start
    // out empty.
    ResetProfile();
    LoadDefaults();  // the passwords, from the settings
    BuildCredentials();
    std::error_code ec;
    const std::string home = fs::current_path(ec).string();

    const ChosenAdapter adapter = ChooseAdapter(options, report);
    plat::posix::LiveInterface live;
    bool reachable = false;
    if (adapter.found) {
        live = plat::posix::LiveInterfaceWithAddress(adapter.address);
        reachable = CheckAdapter(adapter, live, report);
        if (reachable)
            CheckNeighbours(adapter, live, report);
    }
    DeviceFacts device;
    if (reachable) {
        device = CheckDevice(adapter, report);
    } else {
        report.lines.push_back(Line("device", CheckResult::NotChecked, "no device address to ask"));
    }
    // Checked whether or not the device answered, so that one run shows the package's problems
    // too.
    const PackageFacts package = CheckPackageFiles(home, report);
    const std::size_t files = CheckPlan(device, package, report);
    // The rules can be judged as soon as the device's address is known, even when the link is down
    // and the device itself was not asked.
    if (adapter.found && !adapter.gateway.empty()) {
        CheckFirewall(adapter, live.name, files, report);
    } else {
        report.lines.push_back(
            Line("firewall", CheckResult::NotChecked, "no device address to check the rules for"));
    }
    CheckArp(report);
    ResetProfile();  // nothing of the check stays in the record, the passwords least of all
    return report;
}

namespace {

// The report drawn in the terminal: each check coloured by its result, Up and Down (or j, k,
// Page Up, Page Down) to scroll, q or Enter to leave. False when the terminal cannot be used.
bool ShowInTerminal(const PreflightReport& report) {
    // Both ends must be a terminal: keys are read from stdin and the screen is drawn on stdout.
    // With either one redirected the caller prints the plain report.
    if (::isatty(STDIN_FILENO) == 0 || ::isatty(STDOUT_FILENO) == 0)
        return false;
    // newterm returns null for a terminal it can't handle, which allows the fall back to plain
    // text; initscr would end the program instead.
    if (newterm(nullptr, stdout, stdin) == nullptr)
        return false;
    cbreak();
    noecho();
    keypad(stdscr, TRUE);
    curs_set(0);
    const bool colour = has_colors() && start_color() == OK;
    if (colour) {
        // Makes -1 usable as the terminal's own background in the pairs below.
        use_default_colors();
        init_pair(1, COLOR_GREEN, -1);
        init_pair(2, COLOR_YELLOW, -1);
        init_pair(3, COLOR_RED, -1);
        init_pair(4, COLOR_CYAN, -1);
    }
    // A screen row and its colour pair. Pair 0 is drawn without attributes and is used for notes,
    // causes and next steps.
    struct Row {
        std::string text;
        int pair;
    };
    std::vector<Row> rows;
    for (const CheckLine& l : report.lines) {
        const int pair = l.result == CheckResult::Ok        ? 1
                         : l.result == CheckResult::Warning ? 2
                         : l.result == CheckResult::Stop    ? 3
                                                            : 4;
        rows.push_back({Shown(l.check + ": " + ResultWord(l.result) +
                              (l.detail.empty() ? "" : ": " + l.detail)),
                        pair});
        for (const std::string& n : l.notes) rows.push_back({"    " + Shown(n), 0});
        if (const Finding* f = FindingOf(l.finding); f != nullptr) {
            rows.push_back({std::string("    cause: ") + f->cause, 0});
            rows.push_back({std::string("    next: ") + f->next, 0});
        }
    }
    const int code = report.ExitCode();
    const std::string verdict = std::string("preflight: ") +
                                (code == kExitPreflightStop       ? "stop"
                                 : code == kExitPreflightWarnings ? "go with warnings"
                                                                  : "go") +
                                " (exit code " + std::to_string(code) +
                                ")   Up/Down scroll, q leaves";
    int first = 0;
    for (;;) {
        erase();
        // The last screen line is kept for the verdict. The size is read anew on each pass, so a
        // key or a resize leads to a fresh drawing that fits.
        const int height = std::max(1, LINES - 1);
        // Scrolling keys change first freely, and this brings it back into range: 30 rows on a
        // height of 23 allow 0 to 7. If all rows fit, it stays 0.
        first = std::clamp(first, 0, std::max(0, static_cast<int>(rows.size()) - height));
        for (int r = 0; r < height && first + r < static_cast<int>(rows.size()); ++r) {
            const Row& row = rows[static_cast<std::size_t>(first + r)];
            if (colour && row.pair != 0)
                attron(COLOR_PAIR(row.pair) | A_BOLD);
            // Long rows are cut at the screen's width and not wrapped, so one row always takes one
            // screen line.
            mvaddnstr(r, 0, row.text.c_str(), COLS);
            if (colour && row.pair != 0)
                attroff(COLOR_PAIR(row.pair) | A_BOLD);
        }
        attron(A_REVERSE);
        mvaddnstr(LINES - 1, 0, verdict.c_str(), COLS);
        attroff(A_REVERSE);
        refresh();
        const int key = getch();
        // ERR is included because getch returns it when input has ended; the loop would otherwise
        // spin without waiting.
        if (key == 'q' || key == 'Q' || key == '\n' || key == KEY_ENTER || key == 27 || key == ERR)
            break;
        if (key == KEY_DOWN || key == 'j')
            ++first;
        else if (key == KEY_UP || key == 'k')
            --first;
        else if (key == KEY_NPAGE || key == ' ')
            first += height;
        else if (key == KEY_PPAGE)
            first -= height;
    }
    // Gives the terminal back its normal mode; leaving without it would keep echo off and the
    // cursor hidden.
    endwin();
    return true;
}

}  // namespace

// JSON takes precedence over the screen view, and the screen view falls back to plain text when
// the terminal can't be used. The exit code comes from the report and is the same in all three
// forms.
int PreflightMain(const PreflightOptions& options) {
    const PreflightReport report = RunPreflight(options);
    if (options.tui && !options.json && ShowInTerminal(report))
        return report.ExitCode();
    const std::string text = options.json ? JsonReport(report) : PlainReport(report);
    std::fputs(text.c_str(), stdout);
    std::fflush(stdout);
    return report.ExitCode();
}

}  // namespace frontend
