#include "platform/posix/launcher.h"

#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "platform/posix/model.h"
#include "platform/posix/operator.h"
#include "platform/posix/plain.h"
#include "platform/posix/registry_source.h"
#include "platform/posix/settings.h"
#include "platform/posix/tui.h"
#include "platform/ui.h"

namespace plat::posix {
namespace {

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
    return "usage: flashmoor [--ui=plain|tui] [--operator=FILE] [--registry=FILE.reg]\n"
           "                 [--drive-c=DIR] [--debug-output=FILE] "
           "[--os-version=MAJOR.MINOR[.9x]]\n"
           "  --ui=plain         dialogs as lines on stdout; actions typed on stdin (default)\n"
           "  --ui=tui           full-screen terminal rendering of the dialogs\n"
           "  --operator=FILE    run the operator actions in FILE first\n"
           "  --registry=FILE    read the network configuration from a regedit export\n"
           "  --drive-c=DIR      the directory that stands for c:\\ (the trace log goes to\n"
           "                     DIR/temp/UpgradeLog.txt)\n"
           "  --debug-output=FILE  append the debugger output to FILE\n"
           "  --os-version=V     the Windows version to report, such as 5.1 or 4.10.9x\n";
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

int RunLauncher(const LauncherOptions& o, int (*appMain)()) {
    Settings& s = CurrentSettings();
    s.driveC = o.driveC;
    if (!o.driveC.empty()) {
        // The drive always exists on Windows; so does the directory that stands for it.
        std::error_code ec;
        std::filesystem::create_directories(o.driveC, ec);
        if (ec) {
            std::fprintf(stderr, "flashmoor: cannot create the drive directory %s: %s\n",
                         o.driveC.c_str(), ec.message().c_str());
            return 2;
        }
    }
    s.debugOutputFile = o.debugOutput;
    if (o.osVersion)
        s.osVersion = *o.osVersion;
    if (!o.registryFile.empty()) {
        // Loaded now, so that a bad file is reported before anything starts.
        std::string error;
        if (!LoadRegistryFile(o.registryFile, error)) {
            std::fprintf(stderr, "flashmoor: %s\n", error.c_str());
            return 2;
        }
        s.registryFile = o.registryFile;
    }

    std::unique_ptr<PlainFrontEnd> plain;
    std::unique_ptr<TuiFrontEnd> tui;
    // In plain mode the operator speaks on stdout; under the terminal front end it is silent.
    ScriptedOperator op([&](const std::string& line) {
        if (plain != nullptr)
            plain->Line(line);
    });
    if (!o.operatorScript.empty()) {
        std::string error;
        if (!op.LoadScript(o.operatorScript, error)) {
            std::fprintf(stderr, "flashmoor: %s\n", error.c_str());
            return 2;
        }
    }
    if (o.ui == "tui") {
        tui = std::make_unique<TuiFrontEnd>(&op);
        std::string error;
        if (!tui->Start(error)) {
            std::fprintf(stderr, "flashmoor: %s; using plain\n", error.c_str());
            tui.reset();
        }
    }
    if (tui != nullptr) {
        SetFrontEnd(tui.get());
        SetAgent(tui.get());
    } else {
        plain = std::make_unique<PlainFrontEnd>(stdout);
        SetFrontEnd(plain.get());
        op.ReadFrom(STDIN_FILENO);
        SetAgent(&op);
    }

    const int code = appMain();
    SetAgent(nullptr);
    SetFrontEnd(nullptr);
    return code;
}

}  // namespace plat::posix
