#include "platform/posix/launcher.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

#include "platform/display_text.h"
#include "platform/posix/loop.h"
#include "platform/posix/model.h"
#include "platform/posix/operator.h"
#include "platform/posix/plain.h"
#include "platform/posix/processes.h"
#include "platform/posix/registry_source.h"
#include "platform/posix/settings.h"
#include "platform/posix/tui.h"
#include "platform/ui.h"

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

const char* LauncherUsage() {
    return "usage: flashmoor [--ui=plain|tui] [--operator=FILE] [--operator-timeout=SECONDS]\n"
           "                 [--registry=FILE.reg] [--drive-c=DIR] [--debug-output=FILE]\n"
           "                 [--os-version=MAJOR.MINOR[.9x]]\n"
           "  --ui=plain         dialogs as lines on stdout; actions typed on stdin (default)\n"
           "  --ui=tui           full-screen terminal rendering of the dialogs\n"
           "  --operator=FILE    run the operator actions in FILE first\n"
           "  --operator-timeout=SECONDS  the longest an operator action waits (default 300)\n"
           "  --registry=FILE    read the network configuration from a regedit export\n"
           "  --drive-c=DIR      the directory that stands for c:\\ (the trace log goes to\n"
           "                     DIR/temp/UpgradeLog.txt)\n"
           "  --debug-output=FILE  append the debugger output to FILE\n"
           "  --os-version=V     the Windows version to report, such as 5.1 or 4.10.9x\n"
           "exit codes: 0 start-up ended with an adapter message, 1 closed, 2 bad option or\n"
           "input file, 3 the scripted operator gave up, 128+N ended by signal N\n";
}

bool ParseLauncherOptions(const std::vector<std::string>& args, LauncherOptions& o,
                          std::string& error) {
    for (const std::string& arg : args) {
        const auto eq = arg.find('=');
        const std::string name = arg.substr(0, eq);
        const std::string value = eq == std::string::npos ? std::string() : arg.substr(eq + 1);
        const bool hasValue = eq != std::string::npos && !value.empty();
        if (name == "--ui" && (value == "plain" || value == "tui")) {
            o.ui = value;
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
            return "no upgrade run was active";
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

int RunLauncher(const LauncherOptions& o, const ToolEntry& tool) {
    std::string error;
    try {
        if (!CheckInputs(o, error)) {
            Complain(error);
            return kExitLauncherInput;
        }
    } catch (const std::exception& e) {
        Complain(std::string("cannot use the options' files: ") + e.what());
        return kExitLauncherInput;
    }
    Settings& s = CurrentSettings();
    s.driveC = o.driveC;
    s.debugOutputFile = o.debugOutput;
    if (o.osVersion)
        s.osVersion = *o.osVersion;
    s.registryFile = o.registryFile;
    s.timerDivisor = o.timerDivisor;
    s.pauseDivisor = o.pauseDivisor;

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

    // The program ends here when it cannot end through its dialogs: the tool cleans up as at the
    // end of a run, the terminal is given back, and the reason and the device's state are told.
    // The rest of the program (the dialogs and handlers it was inside) never resumes.
    bool ending = false;
    auto endProgram = [&](int code, const std::string& why) {
        if (ending)
            return;
        ending = true;
        const DeviceStage stage = tool.stage != nullptr ? tool.stage() : DeviceStage::NoRun;
        EndStartedProcesses(std::chrono::seconds(2));
        if (tool.cleanUp != nullptr)
            tool.cleanUp();
        if (tui != nullptr)
            tui->Stop();
        std::fflush(stdout);
        Complain(why + "; " + DescribeStage(stage));
        std::fflush(stderr);
        std::_Exit(code);
    };
    op.OnGiveUp([&](const std::string& why) {
        endProgram(kExitOperatorGaveUp, "the operator gave up: " + why);
    });
    const std::vector<int> endingSignals = {SIGINT, SIGTERM, SIGHUP};
    HandleTerminationSignals(endingSignals, [&](int signalNumber) {
        const char* name = sigabbrev_np(signalNumber);
        endProgram(kExitSignalBase + signalNumber,
                   std::string("interrupted by SIG") + (name != nullptr ? name : "?"));
    });

    if (tui != nullptr) {
        SetFrontEnd(tui.get());
        SetAgent(tui.get());
    } else {
        plain = std::make_unique<PlainFrontEnd>(stdout);
        SetFrontEnd(plain.get());
        op.ReadFrom(STDIN_FILENO);
        SetAgent(&op);
    }

    const int code = tool.appMain();
    HandleTerminationSignals(endingSignals, {});
    SetAgent(nullptr);
    SetFrontEnd(nullptr);
    return code;
}

}  // namespace plat::posix
