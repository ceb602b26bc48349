// SPDX-License-Identifier: Apache-2.0
// The plan of an upgrade run, as the Linux front ends show it before the first byte is stored:
// the files the script stores with their sizes, the requests that end the run, the version
// expected afterwards and the time the run should take from the design's waits and the pace.
// Pure: the script's entries and the files' sizes come in, the plan goes out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace frontend {

struct PlannedFile {
    std::size_t entry = 0;  // the script entry that stores it
    std::string name;       // as the put step names it
    std::string path;       // relative to the package directory, '/' between the parts
    std::uint64_t size = 0;
};

struct PlanInput {
    std::vector<std::string> entries;  // the script's stored lines, entry 0 first
    std::string ispDirectory;          // as ISP.txt chooses it
    std::string annexType;
    // The size of a file relative to the package directory ('/' separated); nullopt when the
    // package holds no such file (its put step is passed over).
    std::function<std::optional<std::uint64_t>(const std::string&)> sizeOf;
    std::uint16_t current = 0;  // the device's version code (0: none recognised)
    std::uint16_t upgrade = 0;  // the package's version code
    std::uint16_t path = 0;     // the upgrade path the decision chose
    std::string packageName;
};

struct Plan {
    std::vector<PlannedFile> files;
    std::vector<std::string> missing;  // put files the package lacks
    std::uint64_t totalBytes = 0;
    std::string interlude;  // the request at the script's "cd TMP" step; empty: none
    std::string ending;     // the request that ends the run
    bool removal = false;   // a last pass removes a page file from the device
    std::string expectedVersion;
    std::uint64_t expectedMs = 0;    // from the Upgrade press to the result
    std::uint64_t afterStoreMs = 0;  // of which after the last file is stored
};

Plan BuildPlan(const PlanInput& input);

// "3 files, 1.4 MB, then a reset to defaults; about 2 min 10 s"
std::string PlanLine(const Plan& plan);
// "1.4 MB", "310 kB", "12 bytes"
std::string SizeText(std::uint64_t bytes);
// "about 2 min 10 s", "about 40 s"
std::string AboutText(std::uint64_t ms);

// The bytes stored so far while the script's next entry is `nextEntry` (the run's
// UpgradeSeqIndex); `openFile` is the position in the file being sent, when one is open.
std::uint64_t StoredBytes(const Plan& plan, std::size_t nextEntry,
                          std::optional<std::uint64_t> openFilePosition);
// What the progress shows beside the design's bar: "stored 0.4 of 1.4 MB, about 1 min 20 s left".
std::string ProgressNote(const Plan& plan, std::uint64_t stored, std::uint64_t elapsedMs);

}  // namespace frontend
