// SPDX-License-Identifier: Apache-2.0
// Start-up time of the adapter walk against the number of adapters the registry lists: the
// registry file is read and parsed (the POSIX backend's source), then the NT walk runs with the
// trace log open, as start-up does. The worst case for the walk: the active addresses are those
// of the last adapters in enumeration order, and the class subkeys list the adapters in reverse,
// so every interface is examined before the 32-record table fills, and every class lookup would
// find its adapter at the far end.
//
// Two cases per size: one active address (the last adapter's), and as many active addresses as
// the profile keeps (100, the last adapters'). The walk traces every active address for every
// interface, so the second case writes about 100 trace lines per interface.
//
//   adapters_bench [--runs N] [N ...]      (default: 32 1000 5000 adapters, 3 runs each)
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "diag/trace.h"
#include "netenv/adapters.h"
#include "platform/posix/registry_source.h"
#include "platform/posix/settings.h"
#include "platform/registry.h"
#include "shared/profile.h"
#include "tests/support/reg_builder.h"

namespace fs = std::filesystem;

namespace {

std::string Guid(std::size_t i) {
    char text[64];
    std::snprintf(text, sizeof text, "{%08zX-1A2B-4C3D-8E9F-%012zX}", i, i * 7919);
    return text;
}

std::string Address(std::size_t i) {
    return "10." + std::to_string((i >> 16) & 0xFF) + "." + std::to_string((i >> 8) & 0xFF) + "." +
           std::to_string(i & 0xFF);
}

std::string RegistryText(std::size_t adapters) {
    testsupport::RegFile reg;
    for (std::size_t i = 0; i < adapters; ++i) {
        reg.Key(testsupport::SubkeyPath(testsupport::kNtInterfaces, Guid(i)))
            .TextList("IPAddress", {Address(i)})
            .Number("EnableDHCP", 0)
            .TextList("DefaultGateway", {"192.168.1.254"});
    }
    for (std::size_t j = 0; j < adapters; ++j) {
        char subkey[24];
        std::snprintf(subkey, sizeof subkey, "%04zu", j);
        reg.Key(testsupport::SubkeyPath(testsupport::kNtAdapterClass, subkey))
            .Text("NetCfgInstanceId", Guid(adapters - 1 - j))
            .Text("DriverDesc", "Ethernet adapter #" + std::to_string(adapters - 1 - j))
            .Text("MatchingDeviceId", "pci\\ven_8086&dev_100e");
    }
    return reg.str();
}

struct Timing {
    double load = 0;  // seconds: reading and parsing the registry file
    double walk = 0;  // seconds: Get_Regedit
};

Timing RunOnce(const fs::path& regFile, std::size_t adapters, std::size_t wantedActive) {
    ResetProfile();
    PROC_PROF.OsVersionId = kOsWindowsXp;
    const std::size_t active = std::min(adapters, wantedActive);
    for (std::size_t a = 0; a < active; ++a) {
        PROC_PROF.ActivePCIP[a] = Address(adapters - active + a);
    }
    PROC_PROF.ActivePCIPNum = static_cast<std::uint32_t>(active);
    plat::posix::ResetRegistrySource();
    OpenUpgradeLog();

    Timing t;
    const auto start = std::chrono::steady_clock::now();
    std::string error;
    if (!plat::posix::LoadRegistryFile(regFile.string(), error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        std::exit(1);
    }
    const auto loaded = std::chrono::steady_clock::now();
    Get_Regedit();
    const auto walked = std::chrono::steady_clock::now();
    CloseUpgradeLog();
    t.load = std::chrono::duration<double>(loaded - start).count();
    t.walk = std::chrono::duration<double>(walked - loaded).count();
    if (PROC_PROF.NetAdapterNum != std::min<std::size_t>(active, kMaxNetAdapters)) {
        std::fprintf(stderr, "%zu adapters: %u recorded\n", adapters,
                     static_cast<unsigned>(PROC_PROF.NetAdapterNum));
        std::exit(1);
    }
    return t;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 3;
    std::vector<std::size_t> sizes;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--runs" && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else {
            sizes.push_back(static_cast<std::size_t>(std::strtoul(arg.c_str(), nullptr, 10)));
        }
    }
    if (sizes.empty()) {
        sizes = {32, 1000, 5000};
    }
    const fs::path dir =
        fs::temp_directory_path() / ("flashmoor-adapters-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir / "drive");
    plat::posix::CurrentSettings().driveC = (dir / "drive").string();

    std::printf("%10s %8s %10s %10s %12s   (seconds, median of %d runs)\n", "adapters", "active",
                "load", "walk", "start-up", runs);
    for (const std::size_t n : sizes) {
        const fs::path regFile = dir / ("net-" + std::to_string(n) + ".reg");
        std::ofstream(regFile, std::ios::binary) << RegistryText(n);
        for (const std::size_t active : {std::size_t{1}, kMaxActiveAddresses}) {
            std::vector<double> loads, walks, totals;
            for (int r = 0; r < runs; ++r) {
                const Timing t = RunOnce(regFile, n, active);
                loads.push_back(t.load);
                walks.push_back(t.walk);
                totals.push_back(t.load + t.walk);
            }
            std::printf("%10zu %8zu %10.4f %10.4f %12.4f\n", n, std::min(n, active), Median(loads),
                        Median(walks), Median(totals));
            std::fflush(stdout);
        }
    }
    fs::remove_all(dir);
    return 0;
}
