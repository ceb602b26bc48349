// SPDX-License-Identifier: Apache-2.0
#include "frontend/posix/run_plan.h"

#include <chrono>
#include <filesystem>
#include <optional>

#include "frontend/posix/plan.h"
#include "platform/system.h"
#include "shared/profile.h"

namespace frontend {
namespace {

struct RunPlan {
    bool made = false;
    Plan plan;
    std::chrono::steady_clock::time_point start;
};
RunPlan current;
std::optional<std::chrono::steady_clock::time_point> runStart;

bool RunActive() {
    return PROC_PROF.Run_State != run_state::kIdle || PROC_PROF.ReadinessPending != 0 ||
           PROC_PROF.ExtractorsRunning != 0;
}

// The path is decided and the script loaded: the FTP part has begun (or its interlude).
bool PathDecided() {
    const std::uint16_t state = PROC_PROF.Run_State;
    return PROC_PROF.UpgradeProcess != 0 && PROC_PROF.UpgradeSeqNum > 0 &&
           ((state >= run_state::FTP_GREETING && state <= run_state::FTP_QUIT) ||
            PROC_PROF.TmpStage != 0 || PROC_PROF.FirmwareSent != 0);
}

const Plan* Current() {
    if (!RunActive()) {
        current = {};
        runStart.reset();
        return nullptr;
    }
    if (!runStart)
        runStart = std::chrono::steady_clock::now();
    if (current.made)
        return &current.plan;
    if (!PathDecided())
        return nullptr;
    PlanInput in;
    for (std::size_t i = 0; i < PROC_PROF.UpgradeSeqNum && i < kMaxScriptLines; ++i)
        in.entries.push_back(PROC_PROF.UpgradeSeq[i].str());
    in.ispDirectory = PROC_PROF.ISPDirectory.str();
    in.annexType = PROC_PROF.AnnexType.str();
    const std::string package = PROC_PROF.ExeFirmwareDirectory.str();
    in.sizeOf = [&package](const std::string& relative) -> std::optional<std::uint64_t> {
        std::error_code ec;
        const std::filesystem::path path = std::filesystem::path(package) / relative;
        if (!std::filesystem::is_regular_file(path, ec))
            return std::nullopt;
        const auto size = std::filesystem::file_size(path, ec);
        if (ec)
            return std::nullopt;
        return size;
    };
    in.current = PROC_PROF.CurrentVersion;
    in.upgrade = PROC_PROF.UpgradeVersion;
    in.path = PROC_PROF.UpgradeProcess;
    in.packageName = PROC_PROF.UpgradeFirmwareVersion.str();
    current.plan = BuildPlan(in);
    current.made = true;
    return &current.plan;
}

}  // namespace

std::string RunPlanLine() {
    const Plan* plan = Current();
    return plan != nullptr ? PlanLine(*plan) : std::string();
}

std::string RunProgressNote() {
    const Plan* plan = Current();
    if (plan == nullptr)
        return {};
    std::optional<std::uint64_t> position;
    if (PROC_PROF.hAFFile != nullptr) {
        const long long at = plat::SeekFile(PROC_PROF.hAFFile, 0, plat::SeekFrom::Current);
        if (at >= 0)
            position = static_cast<std::uint64_t>(at);
    }
    const std::uint64_t stored = PROC_PROF.FirmwareSent != 0
                                     ? plan->totalBytes
                                     : StoredBytes(*plan, PROC_PROF.UpgradeSeqIndex, position);
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - *runStart);
    return ProgressNote(*plan, stored, static_cast<std::uint64_t>(elapsed.count()));
}

}  // namespace frontend
