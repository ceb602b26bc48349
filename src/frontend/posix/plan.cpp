// SPDX-License-Identifier: Apache-2.0
#include "frontend/posix/plan.h"

#include <algorithm>
#include <cstdio>

#include "firmware/script_text.h"
#include "firmware/upgrade_paths.h"
#include "firmware/versions.h"
#include "shared/profile.h"

namespace frontend {
namespace {

// The design's waits that a run spends besides storing (the tool's own timer periods and
// pauses), and small allowances for the exchanges between them. An estimate: a device that
// takes longer to restart makes the run longer by as much.
constexpr std::uint64_t kUnpackMs = 1000;                       // the extractor on a small package
// 500 + 3000 gives 3500 ms for one reading of the status page. BuildPlan counts it before the
// storing, after the final restart, and once more when the run has an interlude.
constexpr std::uint64_t kStatusReadMs = 500 + 3 * 1000;         // the pause before, the close after
constexpr std::uint64_t kFtpLoginMs = 1000;                     // greeting, USER, PASS, TYPE
constexpr std::uint64_t kPerStepMs = 100;                       // a command and its reply
constexpr std::uint64_t kFtpCloseMs = 2 * 1000;                 // the pauses when it is closed
constexpr std::uint64_t kDeviceBackMs = timer::kWebWatchdogMs;  // a restart: one retry period

// Joins a put step's name to the directory the script is in. Backslashes in the name become
// slashes, so "a\b.bin" in directory "d" gives "d/a/b.bin", and an empty directory leaves the bare
// name. The directory itself is not converted here; BuildPlan has done that already. The result
// must match the keys that sizeOf looks up.
std::string Joined(const std::string& directory, const std::string& name) {
    std::string relative = name;
    std::replace(relative.begin(), relative.end(), '\\', '/');
    return directory.empty() ? relative : directory + "/" + relative;
}

// The words fit after "then" and "with" in PlanLine. A path without a request of its own reads as
// "a restart".
std::string RequestWords(PathRequest request) {
    switch (request) {
        case PathRequest::kReboot:
            return "a reboot";
        case PathRequest::kSave:
            return "a save of the settings";
        case PathRequest::kResetDefault:
            return "a reset to defaults";
        case PathRequest::kFactoryBoot:
            return "a factory boot";
        case PathRequest::kDoFactoryDefault:
            return "a reset to factory defaults";
        case PathRequest::kNone:
            break;
    }
    return "a restart";
}

}  // namespace

// Walks the script the way a run would, following the current directory through the cd steps and
// looking up each put file's size. It then adds the waits around the storing to estimate the time.
// Nothing is sent or read here except through the sizeOf callback.
Plan BuildPlan(const PlanInput& in) {
    Plan plan;
    std::string current;  // the package directory
    std::string isp = in.ispDirectory;
    std::replace(isp.begin(), isp.end(), '\\', '/');
    std::size_t steps = 0;
    const PathRow& row = PathRowOf(in.path);
    bool interlude = false;
    // The index is the script entry's own number, and it is kept in PlannedFile::entry.
    // StoredBytes later compares it with the run's next entry, so it must not be renumbered from
    // the first script entry.
    for (std::size_t i = script::kFirstScriptEntry; i < in.entries.size(); ++i) {
        const script::ParsedStep step = script::ParseStep(in.entries[i]);
        // A "cd TMP" step means an interlude only when the chosen path's row names a request for
        // it; on other paths the step is just counted.
        if (step.namesTmp && row.interlude != PathRequest::kNone)
            interlude = true;
        // The bye step ends the plan before it is counted, so entries after it add neither files
        // nor time.
        if (step.kind == script::StepKind::kBye)
            break;
        ++steps;
        switch (step.kind) {
            case script::StepKind::kChangeToFw:
                current.clear();
                break;
            case script::StepKind::kChangeToOem:
                current = isp;
                break;
            case script::StepKind::kChangeToAnnex: {
                const std::string_view annex = script::AnnexDirectory(in.annexType);
                // Without an annex directory the step falls back to the ISP directory itself.
                current = annex.empty() ? isp : isp + "/" + std::string(annex);
                break;
            }
            case script::StepKind::kPut: {
                const std::string path = Joined(current, step.argument);
                // A name that is empty or leads out of the package is never looked up. It ends up
                // among the missing files, just like one the package lacks.
                const std::optional<std::uint64_t> size =
                    in.sizeOf && !step.argument.empty() && script::StaysInside(step.argument)
                        ? in.sizeOf(path)
                        : std::nullopt;
                if (!size) {
                    // A missing file adds no bytes and no storing time, but its step has already
                    // been counted.
                    plan.missing.push_back(path);
                    break;
                }
                plan.files.push_back({i, step.argument, path, *size});
                plan.totalBytes += *size;
                break;
            }
            default:
                break;
        }
    }
    if (interlude)
        plan.interlude = RequestWords(row.interlude);
    plan.ending = RequestWords(FinalRequestOf(in.path, in.current, in.upgrade));
    plan.removal = row.removalFollows;
    plan.expectedVersion = ExpectedDeviceVersion(in.packageName);

    std::uint64_t storing = 0;
    for (const PlannedFile& f : plan.files) storing += script::StoreTimeMs(f.size);
    // Ten steps give 1000 + 3500 + 1000 + 10 * 100 = 6500 ms before any storing time.
    const std::uint64_t before = kUnpackMs + kStatusReadMs + kFtpLoginMs + steps * kPerStepMs;
    std::uint64_t after = kFtpCloseMs + timer::kAfterRebootMs + kDeviceBackMs + kStatusReadMs;
    if (interlude) {
        // The interlude costs its own wait, a status reading and a closed and reopened FTP
        // session. All of it is booked after the storing, although files may follow the interlude.
        after += timer::kAfterInterludeMs + kStatusReadMs + kFtpCloseMs + kFtpLoginMs;
    }
    // The removal pass is a login, three commands and a close: 1000 + 300 + 2000 = 3300 ms.
    if (plan.removal)
        after += kFtpLoginMs + 3 * kPerStepMs + kFtpCloseMs;
    plan.afterStoreMs = after;
    plan.expectedMs = before + storing + after;
    return plan;
}

// Units are decimal: 1440000 bytes show as "1.4 MB". Kilobytes are rounded to the nearest whole
// number by adding 500 first, so 1499 bytes are "1 kB" and 1500 are "2 kB".
std::string SizeText(std::uint64_t bytes) {
    char text[32];
    if (bytes >= 1000ull * 1000 * 1000) {
        std::snprintf(text, sizeof text, "%.1f GB", static_cast<double>(bytes) / 1e9);
    } else if (bytes >= 1000 * 1000) {
        std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1e6);
    } else if (bytes >= 1000) {
        std::snprintf(text, sizeof text, "%llu kB",
                      static_cast<unsigned long long>((bytes + 500) / 1000));
    } else {
        std::snprintf(text, sizeof text, "%llu bytes", static_cast<unsigned long long>(bytes));
    }
    return text;
}

// Rounds to whole seconds before choosing the form, so 59500 ms becomes 60 s and reads "about 1
// min 0 s", and 130400 ms reads "about 2 min 10 s".
std::string AboutText(std::uint64_t ms) {
    const std::uint64_t seconds = (ms + 500) / 1000;
    char text[48];
    if (seconds >= 60) {
        std::snprintf(text, sizeof text, "about %llu min %llu s",
                      static_cast<unsigned long long>(seconds / 60),
                      static_cast<unsigned long long>(seconds % 60));
    } else {
        std::snprintf(text, sizeof text, "about %llu s", static_cast<unsigned long long>(seconds));
    }
    return text;
}

std::string PlanLine(const Plan& plan) {
    std::string line = std::to_string(plan.files.size()) +
                       (plan.files.size() == 1 ? " file, " : " files, ") +
                       SizeText(plan.totalBytes);
    if (!plan.interlude.empty())
        line += ", with " + plan.interlude + " on the way";
    line += ", then " + plan.ending + "; " + AboutText(plan.expectedMs);
    return line;
}

// Relies on plan.files being in ascending entry order, as BuildPlan leaves them, so the first
// entry not yet reached ends the sum. With files of 100 and 200 bytes at entries 4 and 6, next
// entry 7 and an open position of 50, the result is 100 + 50 = 150; with no file open it is 300.
std::uint64_t StoredBytes(const Plan& plan, std::size_t nextEntry,
                          std::optional<std::uint64_t> openFilePosition) {
    std::uint64_t stored = 0;
    for (const PlannedFile& f : plan.files) {
        if (f.entry >= nextEntry)
            break;
        // The put step moves past its entry before the file goes out: the last one begun is
        // stored as far as the open file's position says, until it is closed.
        const bool lastBegun = f.entry + 1 == nextEntry;
        stored += lastBegun && openFilePosition ? std::min(*openFilePosition, f.size) : f.size;
    }
    return stored;
}

// Takes the larger of two estimates of the time left. If 90 s were expected and 95 s have passed,
// the clock says 0, but 4 s of storing and 30 s of later waits still give "about 34 s left".
std::string ProgressNote(const Plan& plan, std::uint64_t stored, std::uint64_t elapsedMs) {
    stored = std::min(stored, plan.totalBytes);
    // The values are unsigned, so the inner minimum keeps the subtraction from wrapping below
    // zero.
    const std::uint64_t storeLeft =
        script::StoreTimeMs(plan.totalBytes) -
        std::min(script::StoreTimeMs(plan.totalBytes), script::StoreTimeMs(stored));
    const std::uint64_t byClock = plan.expectedMs > elapsedMs ? plan.expectedMs - elapsedMs : 0;
    // Never less than what the rest of the files and the waits after them take.
    const std::uint64_t floor = stored < plan.totalBytes ? storeLeft + plan.afterStoreMs : 0;
    std::string note = "stored " + SizeText(stored) + " of " + SizeText(plan.totalBytes) + ", ";
    const std::uint64_t left = std::max(byClock, floor);
    // Zero is reached only when all bytes are stored and the expected time has run out, because
    // the floor no longer applies then.
    note += left == 0 ? std::string("any moment now") : AboutText(left) + " left";
    return note;
}

}  // namespace frontend
