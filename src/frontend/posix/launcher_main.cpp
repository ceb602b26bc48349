// SPDX-License-Identifier: Apache-2.0
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/run_end.h"
#include "app/startup.h"
#include "frontend/posix/launcher.h"
#include "frontend/posix/preflight.h"
#include "frontend/posix/run_plan.h"
#include "frontend/posix/station.h"
#include "frontend/posix/support_bundle.h"
#include "netenv/adapters.h"
#include "netenv/local_addresses.h"
#include "platform/app_entry.h"
#include "platform/system.h"
#include "shared/address_text.h"
#include "shared/profile.h"
#include "web/status_page.h"

namespace {

plat::posix::DeviceStage StageOfRun() {
    using plat::posix::DeviceStage;
    const std::uint16_t state = PROC_PROF.Run_State;
    const bool active = state != run_state::kIdle || PROC_PROF.ReadinessPending != 0 ||
                        PROC_PROF.ExtractorsRunning != 0;
    if (!active) {
        // Where the last run left the device: its firmware stored and unconfirmed (at the login
        // prompt that a refused reading opened, for one), or its new version confirmed (the run
        // may have ended in the removal pass before anything else was shown).
        if (PROC_PROF.FirmwareSent == 0) {
            return DeviceStage::NoRun;
        }
        return PROC_PROF.UpgradeVerified != 0 ? DeviceStage::ConfirmedBefore
                                              : DeviceStage::StoredBefore;
    }
    // A confirmed upgrade only has a page file left to remove.
    if (PROC_PROF.UpgradeVerified != 0) {
        return DeviceStage::Confirmed;
    }
    const bool ftpExchange = state >= run_state::FTP_GREETING && state <= run_state::FTP_QUIT;
    if (PROC_PROF.FirmwareSent != 0 && !ftpExchange) {
        return DeviceStage::Stored;
    }
    // During the FTP exchange, and between its two passes when a web request comes between them.
    if (ftpExchange || PROC_PROF.TmpStage != 0) {
        return DeviceStage::Storing;
    }
    return DeviceStage::BeforeFirmware;
}

// Start-up's adapter walk on its own: the operating system's version, the active addresses and
// the registry, as AppMain reads them. The record is reset afterwards, so that AppMain starts
// from a fresh one.
std::vector<plat::posix::AdapterRecord> WalkAdapters() {
    plat::OsVersion version;
    const bool queried = plat::QueryOsVersion(version);
    PROC_PROF.OsVersionId = OsVersionIdFor(queried, version);
    GetActiveIP();
    Get_Regedit();
    std::vector<plat::posix::AdapterRecord> adapters;
    for (std::size_t i = 0; i < PROC_PROF.NetAdapterNum && i < kMaxNetAdapters; ++i) {
        const NetAdapter& a = PROC_PROF.NetAdapters[i];
        adapters.push_back(
            {a.DriverDesc.str(), a.PCIP.str(), a.DUTIP.str(), a.NetCfgInstanceId.str()});
    }
    ResetProfile();
    return adapters;
}

// What the run's record takes from the profile: addresses, the device's identity and versions.
// The credentials stay where they are.
plat::posix::RunFacts FactsOfRun() {
    plat::posix::RunFacts f;
    if (PROC_PROF.NetAdapterNum > 0) {
        const std::size_t chosen =
            PROC_PROF.NetAdapterNum >= 2 ? (PROC_PROF.SelectedAdapter & 0xFFu) : 0;
        if (chosen < kMaxNetAdapters)
            f.adapter = PROC_PROF.NetAdapters[chosen].DriverDesc.str();
        FixedText<kDottedTextSize> pc;
        JoinAddress(pc, ".", PROC_PROF.PCIPOctets);
        f.pcAddress = pc.str();
        FixedText<kDottedTextSize> device;
        JoinAddress(device, ".", PROC_PROF.DEVICEIPOctets);
        f.deviceAddress = device.str();
    }
    f.deviceMac = PROC_PROF.DeviceMac.str();
    f.deviceVersion = PROC_PROF.CompleteFirmwareVersion.str();
    f.target = PROC_PROF.UpgradeFirmwareVersion.str();
    f.upgradePath = PROC_PROF.UpgradeProcess;
    f.firmwareSent = PROC_PROF.FirmwareSent != 0;
    return f;
}

int Preflight(const plat::posix::LauncherOptions& options) {
    return frontend::PreflightMain({options.adapter, options.json, options.ui == "tui"});
}

int SupportBundle(const plat::posix::LauncherOptions& options) {
    return frontend::WriteSupportBundle(options.supportBundle, options.adapter,
                                        options.supportRuns);
}

std::string PlanLine() {
    return frontend::RunPlanLine();
}
std::string ProgressNote() {
    return frontend::RunProgressNote();
}

}  // namespace

int main(int argc, char** argv) {
    plat::posix::PrepareProcess();
    std::vector<std::string> args(argv + 1, argv + argc);
    if (!args.empty() && args[0] == "station") {
        // The station starts this same program once a device.
        plat::posix::StationOptions station;
        std::string why;
        if (!plat::posix::ParseStationOptions({args.begin() + 1, args.end()}, station, why)) {
            std::fprintf(stderr,
                         "flashmoor station: %s\n(flashmoor station --help lists the options)\n",
                         why.c_str());
            return plat::posix::kExitLauncherInput;
        }
        std::error_code ec;
        const std::string self = std::filesystem::read_symlink("/proc/self/exe", ec).string();
        return plat::posix::RunStation(station, ec ? std::string(argv[0]) : self);
    }
    plat::posix::LauncherOptions options;
    std::string error;
    const bool parsed = plat::posix::ParseLauncherOptions(args, options, error);
    // Help and the version answer whatever else the command line holds.
    for (const std::string& a : args) {
        if (a == "--help" || a == "-h") {
            std::fputs(plat::posix::LauncherUsage(), stdout);
            return 0;
        }
    }
    if (parsed && options.version) {
        std::fputs(plat::posix::LauncherVersion(kProgramVersion).c_str(), stdout);
        return 0;
    }
    if (!parsed) {
        std::fprintf(stderr, "flashmoor: %s\n(flashmoor --help lists the options)\n",
                     error.c_str());
        return plat::posix::kExitLauncherInput;
    }
    return plat::posix::RunLauncher(
        options, {AppMain, EnableUI, StageOfRun, LastStatusPageReadWhole, WalkAdapters, FactsOfRun,
                  Preflight, SupportBundle, PlanLine, ProgressNote});
}
