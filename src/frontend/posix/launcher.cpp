// SPDX-License-Identifier: Apache-2.0
#include "frontend/posix/launcher.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>

#include "frontend/posix/operator.h"
#include "frontend/posix/outcome.h"
#include "frontend/posix/plain.h"
#include "frontend/posix/run_record.h"
#include "frontend/posix/tui.h"
#include "platform/app_entry.h"
#include "platform/display_text.h"
#include "platform/posix/loop.h"
#include "platform/posix/model.h"
#include "platform/posix/processes.h"
#include "platform/posix/registry_source.h"
#include "platform/posix/settings.h"
#include "platform/ui.h"
#include "shared/catalogue.h"

namespace plat::posix {
namespace {

constexpr unsigned kLongestOperatorTimeout = 86400;  // a day
constexpr unsigned kLargestTestDivisor = 1000;

bool ParseOsVersion(const std::string& text, OsVersion& v) {
    // MAJOR.MINOR, or MAJOR.MINOR.9x for the Windows 9x family.
    std::string rest = text;
    v.ntFamily = true;
    const std::string suffix = ".9x";
    if (rest.size() > suffix.size() &&
        rest.compare(rest.size() - suffix.size(), suffix.size(), suffix) == 0) {
        v.ntFamily = false;
        rest.resize(rest.size() - suffix.size());
    }
    const auto dot = rest.find('.');
    if (dot == std::string::npos)
        return false;
    auto num = [](const std::string& s, unsigned& out) {
        auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
        return !s.empty() && ec == std::errc() && p == s.data() + s.size();
    };
    return num(rest.substr(0, dot), v.major) && num(rest.substr(dot + 1), v.minor);
}

}  // namespace

namespace {

// The options that take a value, as `--name=VALUE` or `--name VALUE`.
constexpr std::string_view kValueOptions[] = {"--ui",
                                              "--operator",
                                              "--operator-timeout",
                                              "--registry",
                                              "--drive-c",
                                              "--debug-output",
                                              "--os-version",
                                              "--exit-status",
                                              "--assume",
                                              "--adapter",
                                              "--report",
                                              "--test-timer-divisor",
                                              "--test-pause-divisor",
                                              "--support-bundle"};

bool TakesValue(std::string_view name) {
    for (std::string_view o : kValueOptions) {
        if (o == name)
            return true;
    }
    return false;
}

// A text wrapped at 78 columns, each line after the first indented as the first one's text.
std::string Wrapped(const std::string& first, const std::string& text) {
    const std::size_t indent = first.size();
    std::string out = first;
    std::size_t column = indent;
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t end = text.find(' ', i);
        if (end == std::string::npos)
            end = text.size();
        const std::string word = text.substr(i, end - i);
        if (column > indent && column + 1 + word.size() > 78) {
            out += "\n" + std::string(indent, ' ');
            column = indent;
        } else if (column > indent) {
            out += ' ';
            ++column;
        }
        out += word;
        column += word.size();
        i = end + 1;
    }
    return out + "\n";
}

std::string BuildUsage() {
    std::string u =
        "usage: flashmoor [OPTION]...\n"
        "       flashmoor station [OPTION]...   device after device (flashmoor station --help)\n"
        "Upgrades the firmware of an ADSL modem-router connected to an Ethernet adapter.\n"
        "Options take their value as --name=VALUE or --name VALUE.\n"
        "  --ui=plain|tui         plain: dialogs as lines on stdout, actions typed on stdin\n"
        "                         (default); tui: the dialogs drawn in the terminal\n"
        "  --operator=FILE        run the operator actions in FILE first, then read stdin\n"
        "  --operator-timeout=S   the longest an operator action waits (default 300 s)\n"
        "  --assume=yes|no        the answer to a Yes/No box that nobody queued an answer for\n"
        "  --exit-status=tool|result  what the exit code tells (default tool; see below)\n"
        "  --report=FILE          append one JSON object about the run to FILE (-: stdout)\n"
        "  --history              list the runs kept under the state directory and exit\n"
        "  --list-adapters        list the adapters start-up would find and exit\n"
        "  --preflight            check everything a run would check or need, without storing\n"
        "                         anything on the device or restarting it, and exit (0 go, 20\n"
        "                         go with warnings, 21 stop; docs/messages.md)\n"
        "  --json                 with --preflight: the report as one JSON object\n"
        "  --support-bundle=FILE.tar.gz  write what support needs (version, system, adapters,\n"
        "                         the last runs' reports and trace logs, a pre-flight,\n"
        "                         the settings) with every password removed, and exit\n"
        "  --support-runs=N       the runs the support bundle takes (default 10)\n"
        "  --adapter=NAME         use this adapter (its name, description or address) without\n"
        "                         the selection dialog\n"
        "  --registry=FILE.reg    read the network configuration from a regedit export\n"
        "  --drive-c=DIR          the directory that stands for c:\\ (the trace log goes to\n"
        "                         DIR/temp/UpgradeLog.txt)\n"
        "  --debug-output=FILE    append the debugger output (every trace line) to FILE\n"
        "  --os-version=V         the Windows version to report, such as 5.1 or 4.10.9x\n"
        "  --version              print the version and exit\n"
        "  --help                 print this help and exit\n"
        "\n"
        "The package: the tool looks for files and e5 in the directory it is started from\n"
        "(the current directory), unpacks them there during a run, and reads ISP.txt there.\n"
        "\n"
        "Settings (the environment, read at start):\n"
        "  FLASHMOOR_DEVICE_PASSWORD   the device's web and FTP login password (default: the\n"
        "                              maker's; docs/settings.md)\n"
        "  FLASHMOOR_ARCHIVE_PASSWORD  the firmware archive's password (default: the builder's)\n"
        "  XDG_STATE_HOME              the runs kept for --history go to\n"
        "                              $XDG_STATE_HOME/flashmoor (default ~/.local/state)\n"
        "\n"
        "Operator actions (one a line, in the --operator file or typed; # starts a comment):\n"
        "  press NAME|ID          press a button (press Upgrade, press Close)\n"
        "  answer OK|Yes|No|Cancel  answer the next message box\n"
        "  password TEXT          type the device login password into its prompt, press OK\n"
        "  adapter N              choose the N-th adapter in the selection dialog, press OK\n"
        "  set ID TEXT            type TEXT into control ID of the open dialog\n"
        "  wait idle              wait until no run is active\n"
        "  wait MS                wait MS milliseconds\n"
        "  help                   list these actions (at a terminal)\n"
        "At a terminal every box without a queued answer is asked on the terminal (Enter takes\n"
        "the default shown) and the password is read without echo. Without a terminal a box\n"
        "with one button takes it, and a Yes/No box with no answer queued ends the program with\n"
        "code 3 once input has ended (unless --assume says what to answer).\n"
        "\n"
        "Exit codes, --exit-status=tool (the default):\n"
        "  0    start-up ended with a message about the adapters, or the selection was cancelled\n"
        "  1    the main dialog was closed with its Close button\n"
        "  2    an unknown or malformed option, or an input file that cannot serve\n"
        "  3    the scripted operator gave up (a wait passed its bound, nobody left to answer)\n"
        "  4    another copy of the tool is running in the start directory; nothing was touched\n"
        "  128+N  ended by signal N (130 Ctrl-C, 143 SIGTERM, 129 SIGHUP, 131 SIGQUIT)\n"
        "Exit codes, --exit-status=result (the last upgrade run's result):\n";
    for (const OutcomeInfo& i : Outcomes()) {
        char code[16];
        if (i.outcome == Outcome::Interrupted) {
            std::snprintf(code, sizeof code, "128+N");
        } else {
            std::snprintf(code, sizeof code, "%d", i.code);
        }
        std::string column(code);
        column.resize(std::max<std::size_t>(column.size() + 1, 7), ' ');
        u += Wrapped("  " + column, std::string(i.name) + ": " + i.meaning);
    }
    u += "  2      an unknown or malformed option, or an input file that cannot serve\n";
    u += "  4      another copy of the tool is running in the start directory\n";
    u += "Exit codes, --preflight:\n"
         "  0    go: every check passed (or could not be made, as the firewall without root)\n"
         "  20   go with warnings: a run can start, but something may make it fail\n"
         "  21   stop: a run would fail or could not start\n"
         "  2    an unknown or malformed option\n";
    return u;
}

}  // namespace

void PrepareProcess() {
    // A standard descriptor that the caller closed would go to the next file the program opens
    // (the event loop's wake pipe, read as the operator's input, or a socket written as output).
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
            const int opened = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
            if (opened >= 0 && opened != fd) {
                ::close(opened);  // fd was taken meanwhile: nothing to mend
            }
        }
    }
    // A reader of stdout that has gone (flashmoor | head) must not end a run in the middle: a
    // failed write is only a lost line, and the trace log and the record get everything.
    std::signal(SIGPIPE, SIG_IGN);
    // The passwords (the device's, the archive's, in the settings and the environment) stay out
    // of core dumps and of other programs' reach through /proc.
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}

const char* LauncherUsage() {
    static const std::string usage = BuildUsage();
    return usage.c_str();
}

std::string LauncherVersion(const char* toolVersion) {
    return std::string("flashmoor ") + toolVersion +
           " (Linux launcher " FLASHMOOR_LAUNCHER_VERSION
           ")\n"
           "License: Apache-2.0\n";
}

bool TakeOptionWord(const std::vector<std::string>& args, std::size_t& i,
                    bool (*takesValue)(std::string_view name), std::string& name,
                    std::string& value, bool& inlineValue, std::string& error) {
    const std::string& arg = args[i];
    const auto eq = arg.find('=');
    name = arg.substr(0, eq);
    inlineValue = eq != std::string::npos;
    value = inlineValue ? arg.substr(eq + 1) : std::string();
    if (!inlineValue && takesValue(name)) {
        // The value in the next word; a word that is an option itself is not taken.
        if (i + 1 >= args.size() || args[i + 1].rfind("--", 0) == 0) {
            error = "option '" + name + "' needs a value";
            return false;
        }
        value = args[++i];
    }
    return true;
}

bool ParseLauncherOptions(const std::vector<std::string>& args, LauncherOptions& o,
                          std::string& error) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];  // the word as given, before a value word is taken
        std::string name;
        std::string value;
        bool inlineValue = false;
        if (!TakeOptionWord(args, i, TakesValue, name, value, inlineValue, error))
            return false;
        if (inlineValue && !TakesValue(name)) {
            error = "option '" + name + "' takes no value";
            return false;
        }
        const bool hasValue = !value.empty();
        if (name == "--help" || name == "-h") {
            o.help = true;
        } else if (name == "--version" || name == "-V") {
            o.version = true;
        } else if (name == "--list-adapters") {
            o.listAdapters = true;
        } else if (name == "--history") {
            o.history = true;
        } else if (name == "--preflight") {
            o.preflight = true;
        } else if (name == "--json") {
            o.json = true;
        } else if (name == "--support-bundle" && hasValue) {
            o.supportBundle = value;
        } else if (name == "--support-runs" && hasValue) {
            unsigned runs = 0;
            auto [p, ec] = std::from_chars(value.data(), value.data() + value.size(), runs);
            if (ec != std::errc() || p != value.data() + value.size() || runs == 0 ||
                runs > kKeptLogs) {
                error = "bad --support-runs '" + value + "' (use a number from 1 to " +
                        std::to_string(kKeptLogs) + ")";
                return false;
            }
            o.supportRuns = runs;
        } else if (name == "--ui" && (value == "plain" || value == "tui")) {
            o.ui = value;
        } else if (name == "--exit-status" && (value == "tool" || value == "result")) {
            o.exitStatus = value == "tool" ? ExitStatus::Tool : ExitStatus::Result;
        } else if (name == "--assume" && (value == "yes" || value == "no")) {
            o.assume = value == "yes" ? Assume::Yes : Assume::No;
        } else if (name == "--adapter" && hasValue) {
            o.adapter = value;
        } else if (name == "--report" && hasValue) {
            o.reportFile = value;
        } else if (name == "--operator" && hasValue) {
            o.operatorScript = value;
        } else if (name == "--operator-timeout" && hasValue) {
            unsigned seconds = 0;
            auto [p, ec] = std::from_chars(value.data(), value.data() + value.size(), seconds);
            if (ec != std::errc() || p != value.data() + value.size() || seconds == 0 ||
                seconds > kLongestOperatorTimeout) {
                error = "bad --operator-timeout '" + value +
                        "' (use a number of seconds from 1 to " +
                        std::to_string(kLongestOperatorTimeout) + ")";
                return false;
            }
            o.operatorTimeout = std::chrono::seconds(seconds);
        } else if ((name == "--test-timer-divisor" || name == "--test-pause-divisor") && hasValue) {
            unsigned divisor = 0;
            auto [p, ec] = std::from_chars(value.data(), value.data() + value.size(), divisor);
            if (ec != std::errc() || p != value.data() + value.size() || divisor == 0 ||
                divisor > kLargestTestDivisor) {
                error = "bad " + name + " '" + value + "' (use a number from 1 to " +
                        std::to_string(kLargestTestDivisor) + ")";
                return false;
            }
            (name == "--test-timer-divisor" ? o.timerDivisor : o.pauseDivisor) = divisor;
        } else if (name == "--registry" && hasValue) {
            o.registryFile = value;
        } else if (name == "--drive-c" && hasValue) {
            o.driveC = value;
        } else if (name == "--debug-output" && hasValue) {
            o.debugOutput = value;
        } else if (name == "--os-version" && hasValue) {
            OsVersion v;
            if (!ParseOsVersion(value, v)) {
                error = "bad --os-version '" + value + "' (use MAJOR.MINOR or MAJOR.MINOR.9x)";
                return false;
            }
            o.osVersion = v;
        } else {
            error = "unknown or incomplete option '" + arg + "'";
            return false;
        }
    }
    return true;
}

const char* DescribeStage(DeviceStage stage) {
    switch (stage) {
        case DeviceStage::NoRun:
        case DeviceStage::ConfirmedBefore:
            return "no upgrade run was active";
        case DeviceStage::StoredBefore:
            return "no upgrade run was active; the last one stored the firmware on the device, "
                   "which may be restarting, and did not confirm its new version: keep it powered";
        case DeviceStage::BeforeFirmware:
            return "the run ended before any firmware was sent to the device";
        case DeviceStage::Storing:
            return "the device may be in the middle of storing firmware: keep it powered and run "
                   "the upgrade again";
        case DeviceStage::Stored:
            return "the firmware was stored on the device, which may be restarting; its new "
                   "version was not confirmed";
        case DeviceStage::Confirmed:
            return "the device's new firmware had been confirmed";
    }
    return "";
}

namespace {

// The launcher's message about its inputs and its ending: on stderr, with the control characters
// of whatever the message quotes replaced.
void Complain(const std::string& text) {
    const std::string shown = WithoutControls(text, TextEncoding::Utf8);
    std::fprintf(stderr, "flashmoor: %s\n", shown.c_str());
}

// The checks that an option's file or directory can serve, before anything starts.
bool CheckInputs(const LauncherOptions& o, std::string& error) {
    std::error_code ec;
    if (!o.driveC.empty()) {
        // The drive always exists on Windows; so does the directory that stands for it.
        std::filesystem::create_directories(o.driveC, ec);
        if (ec || !std::filesystem::is_directory(o.driveC, ec)) {
            error = "cannot use " + o.driveC + " as the drive directory: " +
                    (ec ? ec.message() : std::string("it is not a directory"));
            return false;
        }
    }
    if (!o.debugOutput.empty()) {
        if (std::filesystem::is_directory(o.debugOutput, ec)) {
            error = "cannot append the debugger output to " + o.debugOutput + ": it is a directory";
            return false;
        }
        const int fd = ::open(o.debugOutput.c_str(),
                              O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0644);
        if (fd < 0) {
            error = "cannot append the debugger output to " + o.debugOutput + ": " +
                    std::strerror(errno);
            return false;
        }
        ::close(fd);
    }
    if (!o.registryFile.empty()) {
        // Loaded now, so that a bad file is reported before anything starts.
        if (!LoadRegistryFile(o.registryFile, error)) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool HasNetAdminCapability() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("CapEff:", 0) == 0) {
            const unsigned long long caps = std::strtoull(line.c_str() + 7, nullptr, 16);
            return (caps & (1ull << 12)) != 0;  // CAP_NET_ADMIN
        }
    }
    return ::geteuid() == 0;
}

namespace {

bool CanAppend(const std::string& path, const char* what, std::string& error) {
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) {
        error = std::string("cannot append ") + what + " to " + path + ": it is a directory";
        return false;
    }
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0644);
    if (fd < 0) {
        error = std::string("cannot append ") + what + " to " + path + ": " + std::strerror(errno);
        return false;
    }
    ::close(fd);
    return true;
}

// What the launcher says about a command the tool started that did not do its job. Only the ARP
// entry's removal matters to the operator: without it the next run may reach a stale address.
std::string ArpNote(const std::string& commandLine, unsigned code) {
    // The program's own ending stops what it started with SIGTERM, then SIGKILL.
    const bool stoppedByUs = code == kExitSignalBase + SIGTERM || code == kExitSignalBase + SIGKILL;
    if (commandLine.rfind("arp -d ", 0) != 0 || code == 0 || stoppedByUs)
        return {};
    if (code == kNotStarted)
        return "clearing the device's ARP entry failed: '" + commandLine +
               "' could not be started (is the arp program, from net-tools, installed?)";
    // With the rights, arp fails only where there was no entry to remove: nothing to tell.
    if (HasNetAdminCapability())
        return {};
    return "clearing the device's ARP entry failed: '" + commandLine + "' exited with " +
           std::to_string(code) +
           "; arp -d needs root or the CAP_NET_ADMIN capability (run the tool with sudo, or give "
           "it the capability: setcap cap_net_admin+ep on the program)";
}

// The notes of processes that ended on other threads, taken by the GUI thread.
class Notes {
  public:
    void Add(std::string note) {
        std::lock_guard lock(mutex_);
        notes_.push_back(std::move(note));
    }
    // The notes not taken before.
    std::vector<std::string> TakeNew() {
        std::lock_guard lock(mutex_);
        std::vector<std::string> out(notes_.begin() + static_cast<long>(taken_), notes_.end());
        taken_ = notes_.size();
        return out;
    }
    std::vector<std::string> All() {
        std::lock_guard lock(mutex_);
        return notes_;
    }

  private:
    std::mutex mutex_;
    std::vector<std::string> notes_;
    std::size_t taken_ = 0;
};

// The adapter the operator named: by its interface name (the first word of a live adapter's
// description), its whole description or its address. 0 when none fits, else its number from 1.
std::size_t FindAdapter(const std::vector<AdapterRecord>& adapters, const std::string& name) {
    for (std::size_t i = 0; i < adapters.size(); ++i) {
        const AdapterRecord& a = adapters[i];
        const std::string firstWord = a.description.substr(0, a.description.find(' '));
        if (a.description == name || firstWord == name || a.address == name)
            return i + 1;
    }
    return 0;
}

constexpr char kAdapterClassKey[] =
    "System\\CurrentControlSet\\Control\\Class\\{4D36E972-E325-11CE-BFC1-08002BE10318}";

// The registry as start-up will read it, with only the chosen adapter's card left: the walk then
// finds one adapter, and start-up takes it without the selection dialog.
bool KeepOnlyAdapter(const std::string& instanceId) {
    RegTree tree = RegistrySourceCopy();
    RegKeyNode* cards = nullptr;
    {
        RegKeyNode* key = &tree.root;
        std::string path = kAdapterClassKey;
        std::size_t start = 0;
        while (key != nullptr) {
            const std::size_t end = path.find('\\', start);
            key = key->FindSubkey(path.substr(start, end - start));
            if (end == std::string::npos)
                break;
            start = end + 1;
        }
        cards = key;
    }
    if (cards == nullptr)
        return false;
    std::vector<std::string> others;
    for (const RegKeyNode& card : cards->subkeys) {
        const RegValue* id = card.FindValue("NetCfgInstanceId");
        const std::string text =
            id != nullptr ? std::string(id->data.begin(), id->data.end()) : std::string();
        if (std::string(text.c_str()) != instanceId)
            others.push_back(card.name);
    }
    for (const std::string& name : others) cards->RemoveSubkey(name);
    SetRegistrySource(std::move(tree));
    return true;
}

void PrintAdapters(const std::vector<AdapterRecord>& adapters) {
    if (adapters.empty()) {
        std::printf(
            "no adapter found: no IPv4 interface that is up has an address the walk "
            "matches\n");
        return;
    }
    std::printf("%-3s %-24s %-15s %-15s %-15s %-17s %s\n", "#", "name", "address", "mask",
                "gateway", "MAC", "link");
    for (std::size_t i = 0; i < adapters.size(); ++i) {
        const AdapterRecord& a = adapters[i];
        const LiveInterface live = LiveInterfaceWithAddress(a.address);
        auto shown = [](const std::string& t) {
            return t.empty() ? std::string("-") : WithoutControls(t, TextEncoding::Utf8);
        };
        std::printf("%-3zu %-24s %-15s %-15s %-15s %-17s %s\n", i + 1, shown(a.description).c_str(),
                    shown(a.address).c_str(), shown(live.mask).c_str(), shown(a.gateway).c_str(),
                    shown(live.mac).c_str(), shown(live.link).c_str());
    }
}

}  // namespace

int RunLauncher(const LauncherOptions& o, const ToolEntry& tool) {
    if (o.history) {
        PrintHistory(stdout, stderr, StateDirectory());
        return 0;
    }
    if (o.json && !o.preflight) {
        Complain("--json goes with --preflight");
        return kExitLauncherInput;
    }
    std::string error;
    try {
        if (!CheckInputs(o, error) || (!o.reportFile.empty() && o.reportFile != "-" &&
                                       !CanAppend(o.reportFile, "the run's report", error))) {
            Complain(error);
            return kExitLauncherInput;
        }
    } catch (const std::exception& e) {
        Complain(std::string("cannot use the options' files: ") + e.what());
        return kExitLauncherInput;
    }
    Settings& s = CurrentSettings();
    s.driveC = o.driveC;
    if (o.osVersion)
        s.osVersion = *o.osVersion;
    s.registryFile = o.registryFile;
    s.timerDivisor = o.timerDivisor;
    s.pauseDivisor = o.pauseDivisor;

    // The adapter walk on its own, before the debugger output is set: its trace lines belong to
    // the tool's own start-up, which repeats them.
    std::size_t chosenAdapter = 0;
    if (o.listAdapters || !o.adapter.empty()) {
        const std::vector<AdapterRecord> adapters =
            tool.walkAdapters != nullptr ? tool.walkAdapters() : std::vector<AdapterRecord>();
        if (o.listAdapters) {
            PrintAdapters(adapters);
            return 0;
        }
        chosenAdapter = FindAdapter(adapters, o.adapter);
        if (chosenAdapter == 0) {
            std::string names;
            for (const AdapterRecord& a : adapters)
                names += (names.empty() ? "" : ", ") + a.description + " (" + a.address + ")";
            Complain("no adapter called '" + o.adapter +
                     "'; the adapters are: " + (names.empty() ? std::string("none") : names));
            return kExitLauncherInput;
        }
        const std::string& id = adapters[chosenAdapter - 1].instanceId;
        // A lone adapter is taken by start-up without the selection dialog, so nothing is left
        // to choose there (a choice queued for it would hold up every later action).
        if (adapters.size() == 1 || (!id.empty() && KeepOnlyAdapter(id)))
            chosenAdapter = 0;  // start-up sees only this one
    }
    s.debugOutputFile = o.debugOutput;
    if (o.preflight && tool.preflight != nullptr)
        return tool.preflight(o);
    if (!o.supportBundle.empty() && tool.supportBundle != nullptr)
        return tool.supportBundle(o);

    const auto startTime = std::chrono::system_clock::now();
    std::unique_ptr<PlainFrontEnd> plain;
    std::unique_ptr<TuiFrontEnd> tui;
    const bool wantTui = o.ui == "tui";
    // In plain mode the operator speaks on stdout; beside the terminal front end it is silent.
    ScriptedOperator op(
        [&](const std::string& line) {
            if (plain != nullptr)
                plain->Line(line);
        },
        wantTui ? ScriptedOperator::Mode::BesideKeyboard : ScriptedOperator::Mode::Alone);
    op.SetTimeout(o.operatorTimeout);
    if (o.assume != Assume::Nothing)
        op.SetAssumedAnswer(o.assume == Assume::Yes ? kIdYes : kIdNo);
    if (chosenAdapter != 0) {
        // A layout the card filter cannot narrow: the operator chooses it in the dialog.
        OperatorAction choose;
        choose.kind = OperatorAction::Kind::Adapter;
        choose.number = static_cast<int>(chosenAdapter);
        choose.source = "--adapter";
        op.Add(choose);
    }
    if (!o.operatorScript.empty() && !op.LoadScript(o.operatorScript, error)) {
        Complain(error);
        return kExitLauncherInput;
    }
    if (wantTui) {
        tui = std::make_unique<TuiFrontEnd>(&op);
        if (!tui->Start(error)) {
            Complain(error + "; using plain");
            tui.reset();
            op.SetMode(ScriptedOperator::Mode::Alone);
        }
    }

    RunRecorder recorder(tool.stage, tool.pageReadWhole);
    Notes notes;
    ObserveProcessEnds([&notes](const std::string& commandLine, unsigned code) {
        std::string note = ArpNote(commandLine, code);
        if (!note.empty())
            notes.Add(std::move(note));
    });
    // In plain mode a failed run is followed by its result and what to do next, once the run
    // has ended (its clean-up has brought the dialog back to rest).
    int hintedRuns = 0;
    auto sayResult = [&](Outcome outcome, int code) {
        const OutcomeInfo& info = InfoOf(outcome);
        if (plain == nullptr || outcome == Outcome::Confirmed || outcome == Outcome::NoRun)
            return;
        plain->Line(std::string("result: ") + info.name + " (" + std::to_string(code) +
                    "): " + recorder.Meaning(outcome));
        // Where the tool looks for the package: the directory it was started from, by its name.
        std::string hint = recorder.Hint(outcome);
        const std::string started = "the directory the tool is started from";
        if (const auto at = hint.find(started); at != std::string::npos) {
            std::error_code ec;
            const std::string here = std::filesystem::current_path(ec).string();
            if (!ec)
                hint.insert(at + started.size(), " (" + here + ")");
        }
        plain->Line("hint: " + hint + " (see docs/messages.md)");
    };
    // The plan of each run, once its path is decided: the launcher's own line, beside the
    // dialog's status lines.
    int plannedRun = -1;
    auto sayPlan = [&] {
        if (tool.planLine == nullptr || plain == nullptr || plannedRun == recorder.Runs())
            return;
        if (const std::string line = tool.planLine(); !line.empty()) {
            plannedRun = recorder.Runs();
            plain->Line("plan: " + line);
        }
    };
    auto sayNotes = [&] {
        sayPlan();
        if (std::string note = recorder.TakeNote(); !note.empty())
            notes.Add(std::move(note));
        for (const std::string& note : notes.TakeNew()) {
            if (plain != nullptr)
                plain->Line("note: " + note);
        }
        const Outcome told = recorder.Told();
        if (recorder.Runs() > hintedRuns && told != Outcome::Running &&
            (tool.stage == nullptr || !RunActive(tool.stage()))) {
            hintedRuns = recorder.Runs();
            sayResult(told, InfoOf(told).code);
        }
    };

    // The end of every program run that reached the tool: the record, the kept trace log, the
    // hint, and the exit code the options ask for.
    auto finish = [&](int toolCode, std::optional<Outcome> ending) {
        // The last run end's arp command is short: its report is waited for, within a bound.
        AwaitStartedProcesses(std::chrono::seconds(2));
        ObserveProcessEnds({});
        const Outcome outcome = ending ? *ending : recorder.Final();
        const OutcomeInfo& info = InfoOf(outcome);
        // A program that found another copy in its directory ran nothing: it says so in either
        // mode, and the trace log it would keep is the other copy's.
        const bool anotherCopy = !ending && toolCode == kExitAnotherCopy;
        int code = toolCode;
        if (o.exitStatus == ExitStatus::Result && !ending && !anotherCopy)
            code = info.code;
        RunRecord r;
        r.start = startTime;
        r.message = recorder.DecidingMessage();
        r.end = std::chrono::system_clock::now();
        if (tool.facts != nullptr) {
            const RunFacts f = tool.facts();
            r.adapter = f.adapter;
            r.pcAddress = f.pcAddress;
            r.deviceAddress = f.deviceAddress;
            r.deviceMac = f.deviceMac;
            r.target = f.target;
            r.upgradePath = f.upgradePath;
            r.versionBefore = recorder.VersionShownBefore();
            // After the upgrade the device's page is read again: what it showed then is the
            // version after, if it showed one. Without an upgrade the device kept its version.
            // A device that came back with another version showed it; one that never came back
            // still holds the version of the reading before the upgrade.
            const bool cameBackWrong =
                outcome == Outcome::NotConfirmed && r.message == CatalogueText(msg::kCompareError);
            if (!f.firmwareSent)
                r.versionAfter = r.versionBefore;
            else if (outcome == Outcome::Confirmed || cameBackWrong)
                r.versionAfter = f.deviceVersion;
        }
        r.outcome = info.name;
        r.stage = StageName(recorder.Furthest());
        r.outcomeCode = outcome == Outcome::Interrupted ? code : info.code;
        r.exitCode = code;
        r.statusLines = recorder.LastStatusLines(8);
        if (std::string note = recorder.TakeNote(); !note.empty())
            notes.Add(std::move(note));
        r.notes = notes.All();
        const std::string state = StateDirectory();
        if (!anotherCopy)
            r.traceLog = KeepTraceLog(SystemDrivePath("temp\\UpgradeLog.txt"), state, startTime);
        const std::string line = RecordJson(r);
        std::string why;
        if (!AppendRecordLine(HistoryFile(state), line, why))
            Complain(why);
        if (o.reportFile == "-") {
            // The record on stdout, after everything the front end printed.
            std::fputs((line + "\n").c_str(), stdout);
            std::fflush(stdout);
        } else if (!o.reportFile.empty() && !AppendRecordLine(o.reportFile, line, why)) {
            Complain(why);
        }
        for (const std::string& note : notes.TakeNew()) {
            if (plain != nullptr)
                plain->Line("note: " + note);
        }
        // The last run's result, unless it was said when the run ended.
        if (ending || recorder.Runs() > hintedRuns)
            sayResult(outcome, r.outcomeCode);
        return code;
    };

    // The program ends here when it cannot end through its dialogs: the tool cleans up as at the
    // end of a run, the terminal is given back, and the reason and the device's state are told.
    // The rest of the program (the dialogs and handlers it was inside) never resumes.
    bool ending = false;
    auto endProgram = [&](int code, Outcome why, const std::string& reason) {
        if (ending)
            return;
        ending = true;
        const DeviceStage stage = tool.stage != nullptr ? tool.stage() : DeviceStage::NoRun;
        EndStartedProcesses(std::chrono::seconds(2));
        if (tool.cleanUp != nullptr)
            tool.cleanUp();
        RestoreTerminalEcho();
        if (tui != nullptr)
            tui->Stop();
        // Said on stderr before anything goes to stdout: whoever reads stdout (a pager, tee) may
        // have ended with the same Ctrl-C.
        Complain(reason + "; " + DescribeStage(stage));
        std::fflush(stderr);
        code = finish(code, why);
        std::fflush(stdout);
        std::_Exit(code);
    };
    op.OnGiveUp([&](const std::string& why) {
        endProgram(kExitOperatorGaveUp, Outcome::OperatorBound, "the operator gave up: " + why);
    });
    const std::vector<int> endingSignals = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
    HandleTerminationSignals(endingSignals, [&](int signalNumber) {
        const char* name = sigabbrev_np(signalNumber);
        endProgram(kExitSignalBase + signalNumber, Outcome::Interrupted,
                   std::string("interrupted by SIG") + (name != nullptr ? name : "?"));
    });

    if (tui != nullptr) {
        tui->SetNotes([&tool] {
            const std::string plan = tool.planLine != nullptr ? tool.planLine() : std::string();
            const std::string progress =
                tool.progressNote != nullptr ? tool.progressNote() : std::string();
            if (plan.empty())
                return progress;
            return progress.empty() ? "plan: " + plan : progress + " - plan: " + plan;
        });
        SetAgent(tui.get());
    } else {
        plain = std::make_unique<PlainFrontEnd>(stdout);
        if (tool.progressNote != nullptr)
            plain->SetProgressNote(tool.progressNote);
        op.ReadFrom(STDIN_FILENO);
        op.SetAtTerminal(isatty(STDIN_FILENO) != 0);
        SetAgent(&op);
    }
    FrontEnd* shown = tui != nullptr ? static_cast<FrontEnd*>(tui.get()) : plain.get();
    RecordingFrontEnd recording(shown, recorder, sayNotes);
    SetFrontEnd(&recording);

    const int toolCode = tool.appMain();
    HandleTerminationSignals(endingSignals, {});
    SetAgent(nullptr);
    SetFrontEnd(nullptr);
    if (tui != nullptr)
        tui->Stop();
    return finish(toolCode, std::nullopt);
}

}  // namespace plat::posix
