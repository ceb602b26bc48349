// SPDX-License-Identifier: Apache-2.0
// The POSIX launcher: reads the command line (the tool itself reads none), sets up the backend,
// the front end and the operator, and runs the tool.
//
// Exit codes: the tool's own (0 after a start-up adapter message, 1 after Close), and the
// launcher's below. A program the launcher ends (a signal, an operator that gave up) first has the
// tool clean up as at the end of a run and says whether the device may be storing firmware.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "platform/system.h"

namespace plat::posix {

inline constexpr int kExitLauncherInput = 2;   // a bad option or an unusable input file
inline constexpr int kExitOperatorGaveUp = 3;  // a scripted wait passed its bound, or input ended
                                               // with a question box or the login prompt open
inline constexpr int kExitSignalBase = 128;    // ended by a signal: 128 plus its number

// What the exit code says: the tool's own codes, or the result of the last upgrade run.
enum class ExitStatus { Tool, Result };
// The answer to a question box that nobody queued an answer for.
enum class Assume { Nothing, Yes, No };

struct LauncherOptions {
    std::string ui = "plain";  // plain | tui
    std::string operatorScript;
    std::string registryFile;
    std::string driveC;
    std::string debugOutput;
    std::optional<OsVersion> osVersion;
    std::chrono::seconds operatorTimeout{300};
    // Tests only: window timers and fixed pauses run their periods divided by these, so that
    // whole runs with their watchdogs take seconds (see Settings).
    unsigned timerDivisor = 1;
    unsigned pauseDivisor = 1;
    ExitStatus exitStatus = ExitStatus::Tool;
    Assume assume = Assume::Nothing;
    std::string adapter;     // chosen without the selection dialog; empty: as start-up decides
    std::string reportFile;  // one JSON object per program run appended here; empty: none
    bool listAdapters = false;
    bool preflight = false;        // check what a run would check or need, and exit (0, 20 or 21)
    bool json = false;             // the pre-flight's report as JSON
    std::string supportBundle;     // write a support bundle to this .tar.gz and exit
    std::size_t supportRuns = 10;  // the runs whose records and trace logs the bundle takes
    bool history = false;
    bool help = false;
    bool version = false;
};

// The first thing the program does: a closed standard descriptor is opened on /dev/null, a write
// to a stdout whose reader has gone fails instead of ending the program, and the process cannot
// be dumped or read by other processes of the user, since it holds passwords.
void PrepareProcess();

// Parses the options, each as `--name=VALUE` or `--name VALUE`; false with a message for an
// unknown or malformed one.
bool ParseLauncherOptions(const std::vector<std::string>& args, LauncherOptions& options,
                          std::string& error);

// Where an interrupted tool stands with the device.
enum class DeviceStage {
    NoRun,  // no run is active
    // No run is active, and the last one stored its firmware without confirming the new version.
    StoredBefore,
    // No run is active, and the last one confirmed the new version.
    ConfirmedBefore,
    BeforeFirmware,  // a run is active, and nothing has been stored on the device yet
    Storing,         // files are being stored (or some are, and more are to come)
    Stored,          // every file is stored; the device restarts and is not confirmed yet
    Confirmed,       // the device runs the new firmware; a last removal on it was left to do
};

// True while a run is active (the stages after ConfirmedBefore).
inline bool RunActive(DeviceStage stage) {
    return stage > DeviceStage::ConfirmedBefore;
}

// An adapter as the tool's adapter walk records it.
struct AdapterRecord {
    std::string description;
    std::string address;  // this computer's address on it
    std::string gateway;  // the device's address: the adapter's default gateway
    std::string instanceId;
};

// What the tool holds about the device and the run, for the run's record. No secret is here.
struct RunFacts {
    std::string adapter;
    std::string pcAddress;
    std::string deviceAddress;
    std::string deviceMac;
    std::string deviceVersion;  // the version text the device's page showed last
    std::string target;         // the package's version
    int upgradePath = 0;        // the upgrade path's code; 0 before any decision
    bool firmwareSent = false;
};

// What the launcher needs from the tool.
struct ToolEntry {
    int (*appMain)() = nullptr;
    // The run end's clean-up, for a program that ends wherever it is; safe while idle.
    void (*cleanUp)() = nullptr;
    DeviceStage (*stage)() = nullptr;
    // False when the last status page that was examined had been read only in part.
    bool (*pageReadWhole)() = nullptr;
    // The adapter walk of start-up, run on its own and forgotten again.
    std::vector<AdapterRecord> (*walkAdapters)() = nullptr;
    RunFacts (*facts)() = nullptr;
    // The pre-flight check (--preflight), its exit code; and the support bundle.
    int (*preflight)(const LauncherOptions& options) = nullptr;
    int (*supportBundle)(const LauncherOptions& options) = nullptr;
    // The plan line once a run's path is decided (empty before), and the progress note beside
    // the bar while the run stores its files (empty when there is no plan).
    std::string (*planLine)() = nullptr;
    std::string (*progressNote)() = nullptr;
};

// Runs the tool under the options; returns its exit code (or ends the process with one of the
// launcher's codes).
int RunLauncher(const LauncherOptions& options, const ToolEntry& tool);

// What the launcher says about the device when it ends the program.
const char* DescribeStage(DeviceStage stage);

// The usage text: every option, the operator actions and the exit codes of both kinds.
const char* LauncherUsage();
// The launcher's version line.
std::string LauncherVersion(const char* toolVersion);

// Whether this process may change the network (CAP_NET_ADMIN in effect; root where the status
// cannot be read): clearing an ARP entry, moving an interface into a namespace.
bool HasNetAdminCapability();

// The option word at args[i]: "--name=value", or "--name value" where `takesValue(name)` (the next
// word, unless it is an option itself; `i` then moves past it). `inlineValue` says whether the
// word held its value after '='. False, with the complaint, when a value is missing.
bool TakeOptionWord(const std::vector<std::string>& args, std::size_t& i,
                    bool (*takesValue)(std::string_view name), std::string& name,
                    std::string& value, bool& inlineValue, std::string& error);

}  // namespace plat::posix
