// SPDX-License-Identifier: Apache-2.0
#include "devsim/options.h"

#include <charconv>
#include <cmath>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <utility>

namespace devsim {
namespace {

// Set by an option that can say better than "bad value" what is wrong.
std::string optionProblem;

struct Option {
    const char* name;
    const char* value;  // nullptr: a switch
    const char* help;
    std::function<bool(Config&, const std::string&)> apply;
};

template <typename T>
bool ParseNumber(const std::string& text, T& out) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size();
}

bool ParsePort(const std::string& text, std::uint16_t& out) {
    return ParseNumber(text, out) && out != 0;
}

bool ParseSeconds(const std::string& text, std::chrono::milliseconds& out) {
    double seconds = 0;
    std::size_t used = 0;
    try {
        seconds = std::stod(text, &used);
    } catch (const std::exception&) {
        return false;
    }
    if (used != text.size() || !(seconds >= 0) || seconds > 86400)
        return false;
    out = std::chrono::milliseconds(std::llround(seconds * 1000));
    return true;
}

auto Text(std::string Config::*field) {
    return [field](Config& c, const std::string& v) {
        c.*field = v;
        return true;
    };
}

auto Switch(bool Faults::*field) {
    return [field](Config& c, const std::string&) {
        c.faults.*field = true;
        return true;
    };
}

const std::vector<Option>& Options() {
    static const std::vector<Option> options = {
        {"--address", "A.B.C.D", "the device's address, the only one it binds (required)",
         Text(&Config::address)},
        {"--storage", "DIR", "the device's flash, a directory of its own (required)",
         Text(&Config::storageDir)},
        {"--web-port", "N", "web server port (80)",
         [](Config& c, const std::string& v) { return ParsePort(v, c.webPort); }},
        {"--ftp-port", "N", "FTP server port (21)",
         [](Config& c, const std::string& v) { return ParsePort(v, c.ftpPort); }},
        {"--journal", "FILE", "append the journal to FILE as JSON lines",
         Text(&Config::journalPath)},
        {"--web-user", "NAME", "web login user (admin)", Text(&Config::webUser)},
        {"--web-password", "TEXT", "web login password (tulipcat)", Text(&Config::webPassword)},
        {"--ftp-user", "NAME", "FTP login user (admin)", Text(&Config::ftpUser)},
        {"--ftp-password", "TEXT", "FTP login password (tulipcat)", Text(&Config::ftpPassword)},
        {"--firmware-version", "TEXT", "firmware version at start (USB_080902_REL9)",
         Text(&Config::firmwareVersion)},
        {"--customer-version", "TEXT", "customer firmware version (none)",
         Text(&Config::customerVersion)},
        {"--version-after-reboot", "TEXT",
         "the version every reboot ends with, whatever was stored (none)",
         Text(&Config::versionAfterReboot)},
        {"--image-version", "NAME=VERSION",
         "a stored file NAME without the image header (a vendor's image) carries VERSION; "
         "repeatable",
         [](Config& c, const std::string& v) {
             const std::size_t eq = v.find('=');
             if (eq == std::string::npos || eq == 0 || eq + 1 == v.size()) {
                 optionProblem = "--image-version needs NAME=VERSION, not " + v;
                 return false;
             }
             c.imageVersions.emplace_back(v.substr(0, eq), v.substr(eq + 1));
             return true;
         }},
        {"--page-style", "script|table0809|old", "status page layout (table0809)",
         [](Config& c, const std::string& v) {
             if (v == "script") {
                 c.pageStyle = PageStyle::kScript;
             } else if (v == "table0809") {
                 c.pageStyle = PageStyle::kTable0809;
             } else if (v == "old") {
                 c.pageStyle = PageStyle::kTableOld;
             } else {
                 return false;
             }
             return true;
         }},
        {"--maker-prefix", "XX:XX:XX", "maker MAC prefix (the build's, normally 0E:AF:C4)",
         Text(&Config::makerPrefix)},
        {"--mac-suffix", "XX:XX:XX", "last three octets of the LAN MAC (5E:A7:C3)",
         Text(&Config::macSuffix)},
        {"--missing-page-402", nullptr, "answer missing pages with 402 instead of 404",
         [](Config& c, const std::string&) {
             c.missingPage402 = true;
             return true;
         }},
        {"--reboot-seconds", "S", "how long a reboot takes, fractions allowed (5)",
         [](Config& c, const std::string& v) { return ParseSeconds(v, c.rebootTime); }},
        // Faults.
        {"--no-greeting", nullptr, "fault: no 220 greeting", Switch(&Faults::noGreeting)},
        {"--reject-pass", nullptr, "fault: 530 on every PASS", Switch(&Faults::rejectPass)},
        {"--abort-transfer", nullptr, "fault: 451 instead of 226, the file is dropped",
         Switch(&Faults::abortTransfer)},
        {"--merge-150-226", nullptr, "fault: the 150 and 226 replies in one write",
         Switch(&Faults::mergeTransferReplies)},
        {"--reply-delay-ms", "N", "fault: pause before every FTP reply and web answer",
         [](Config& c, const std::string& v) {
             unsigned ms = 0;
             if (!ParseNumber(v, ms))
                 return false;
             c.faults.replyDelay = std::chrono::milliseconds(ms);
             return true;
         }},
        {"--refuse-web", "N", "fault: reset the first N web connections",
         [](Config& c, const std::string& v) {
             return ParseNumber(v, c.faults.refuseWebConnections) &&
                    c.faults.refuseWebConnections >= 0;
         }},
        {"--always-401", nullptr, "fault: every web request answers 401",
         Switch(&Faults::always401)},
        {"--status-404", nullptr, "fault: the status page answers 404", Switch(&Faults::status404)},
        {"--foreign-mac", nullptr, "fault: a LAN MAC without the maker prefix",
         Switch(&Faults::foreignMac)},
        {"--lowercase-mac", nullptr, "fault: the LAN MAC in lower case",
         Switch(&Faults::lowercaseMac)},
        {"--long-page", "tail|head",
         "fault: status page over 16000 bytes, padding after (tail) or before (head) the markers",
         [](Config& c, const std::string& v) {
             if (v == "tail") {
                 c.faults.longPage = LongPage::kTail;
             } else if (v == "head") {
                 c.faults.longPage = LongPage::kHead;
             } else {
                 return false;
             }
             return true;
         }},
        {"--never-return", nullptr, "fault: stay unreachable after a reboot",
         Switch(&Faults::neverReturn)},
        {"--close-after-login", nullptr, "fault: close the FTP control connection after 230",
         Switch(&Faults::closeAfterLogin)},
        {"--cut-answers", nullptr,
         "fault: web answers in pieces 700 ms apart, cut inside the page's markers",
         Switch(&Faults::cutAnswers)},
        {"--fault-at", "KIND:N:ACTION",
         "fault: from the N-th KIND (an FTP verb, greeting, data or a web path) on, every "
         "exchange gets ACTION (refuse, silent or drop)",
         [](Config& c, const std::string& v) {
             const auto point = ParseFaultPoint(v);
             if (point)
                 c.faults.faultAt = *point;
             return point.has_value();
         }},
        {"--faults", "FILE",
         "the fault schedule: one fault a line, WHEN ACTION [ARGUMENT] (devsim/README.md)",
         [](Config& c, const std::string& v) {
             std::ifstream in(v, std::ios::binary);
             if (!in) {
                 optionProblem = "cannot read the fault schedule " + v;
                 return false;
             }
             std::ostringstream text;
             text << in.rdbuf();
             std::string error;
             if (!ParseSchedule(text.str(), c.schedule, error)) {
                 optionProblem = "fault schedule " + v + ", " + error;
                 return false;
             }
             return true;
         }},
        {"--drop-data-after", "BYTES", "fault: reset the data connection after so many bytes",
         [](Config& c, const std::string& v) {
             return ParseNumber(v, c.faults.dropDataAfter) && c.faults.dropDataAfter > 0;
         }},
        {"--split-replies", "BYTES", "fault: every FTP reply in two writes, the first of BYTES",
         [](Config& c, const std::string& v) {
             return ParseNumber(v, c.faults.splitReplies) && c.faults.splitReplies > 0;
         }},
        {"--join-login-replies", nullptr, "fault: greeting, 331 and 230 in one write",
         Switch(&Faults::joinLoginReplies)},
        {"--multiline-greeting", nullptr, "fault: a greeting of three 220 lines",
         Switch(&Faults::multilineGreeting)},
        {"--150-before-connect", nullptr, "fault: STOR answers 150 before the data connection",
         Switch(&Faults::openingBeforeConnect)},
        {"--refuse-stor", nullptr, "fault: every STOR answers 550", Switch(&Faults::refuseStore)},
        {"--long-greeting", nullptr, "fault: a greeting line of 20000 bytes",
         Switch(&Faults::longGreeting)},
    };
    return options;
}

}  // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& args) {
    CommandLine result;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string name = args[i];
        std::optional<std::string> value;
        if (name == "-h" || name == "--help") {
            result.help = true;
            return result;
        }
        if (name == "--version") {
            result.version = true;
            return result;
        }
        if (const std::size_t eq = name.find('='); name.starts_with("--") && eq != name.npos) {
            value = name.substr(eq + 1);
            name.resize(eq);
        }
        const Option* option = nullptr;
        for (const Option& o : Options()) {
            if (name == o.name)
                option = &o;
        }
        if (option == nullptr) {
            result.error = "unknown option " + name;
            return result;
        }
        if (option->value != nullptr && !value) {
            if (i + 1 >= args.size()) {
                result.error = name + " needs a value";
                return result;
            }
            value = args[++i];
        }
        if (option->value == nullptr && value) {
            result.error = name + " takes no value";
            return result;
        }
        optionProblem.clear();
        if (!option->apply(result.config, value.value_or(""))) {
            result.error = optionProblem.empty() ? "bad value for " + name + ": " + *value
                                                 : std::exchange(optionProblem, {});
            return result;
        }
    }
    if (std::string problem = CheckConfig(result.config); !problem.empty()) {
        result.error = problem;
    }
    return result;
}

std::string Usage() {
    std::string text =
        "usage: flashmoor-devsim --address A.B.C.D --storage DIR [options]\n"
        "Simulates the modem's web server and FTP server on the given address only.\n\n";
    for (const Option& o : Options()) {
        std::string left = std::string("  ") + o.name;
        if (o.value != nullptr)
            left += std::string(" ") + o.value;
        if (left.size() < 32)
            left.resize(32, ' ');
        text += left + " " + o.help + "\n";
    }
    text +=
        "  --version                        the simulator's own version and licence\n"
        "  --help                           this text\n";
    return text;
}

}  // namespace devsim
