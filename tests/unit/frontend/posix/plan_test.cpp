// SPDX-License-Identifier: Apache-2.0
// The plan of a run from its script: the files it stores and where the steps take it, the
// request that ends it by the versions, the interlude, the time it should take, and the bytes
// stored as the run goes on.
#include "frontend/posix/plan.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "firmware/script_text.h"

namespace {

using frontend::BuildPlan;
using frontend::Plan;
using frontend::PlanInput;

// The last three numbers share one type, so swapping them would still compile; the order is
// current version, upgrade version, path. The directory, annex and package name are the same for
// every test.
PlanInput Input(std::vector<std::string> entries, std::map<std::string, std::uint64_t> files,
                std::uint16_t current, std::uint16_t upgrade, std::uint16_t path) {
    PlanInput in;
    in.entries = std::move(entries);
    // The map is captured by value because the lambda outlives this call inside the returned
    // input. An unknown path gives nullopt, not zero, which is how a file ends up in the plan's
    // missing list.
    in.sizeOf = [files](const std::string& p) -> std::optional<std::uint64_t> {
        const auto it = files.find(p);
        if (it == files.end())
            return std::nullopt;
        return it->second;
    };
    in.current = current;
    in.upgrade = upgrade;
    in.path = path;
    in.ispDirectory = "1";
    in.annexType = "B";
    in.packageName = "080902_REL9PB";
    return in;
}

// Positions count from 0 and the tests rely on them: the puts stand at 3, 5, 7, 8, 10 and 12.
// Inserting a line shifts the entry numbers expected below.
const std::vector<std::string> kScript = {"Firmware upgrade script\n",
                                          "Package 080902_REL9PB\n",
                                          "cd TMP\n",
                                          "put vxWorks.z\n",
                                          "ChangeToOEM\n",
                                          "put isp.cfg\n",
                                          "ChangeToAnnex\n",
                                          "put dsl.bin\n",
                                          "put absent.bin\n",
                                          "ChangeToFW\n",
                                          "put web.htm\n",
                                          "bye\n",
                                          "put after-bye.bin\n"};
// Keys are full paths as the plan builds them, so isp.cfg is found only under "1/". The first four
// sizes add up to 1,400,000; the 7 bytes after the bye would show in the total if they were
// counted.
const std::map<std::string, std::uint64_t> kFiles = {{"vxWorks.z", 1'200'000},
                                                     {"1/isp.cfg", 1'000},
                                                     {"1/AnnexB/dsl.bin", 150'000},
                                                     {"web.htm", 49'000},
                                                     {"after-bye.bin", 7}};

TEST(Plan, FollowsTheScriptsDirectories) {
    const Plan plan = BuildPlan(Input(kScript, kFiles, 102, 107, 208));
    ASSERT_EQ(plan.files.size(), 4u);
    EXPECT_EQ(plan.files[0].path, "vxWorks.z");
    // ChangeToOEM leads into "1", ChangeToAnnex on to "1/AnnexB", and ChangeToFW back to the top,
    // so web.htm has no prefix. The "cd TMP" line leaves the path of vxWorks.z unchanged.
    EXPECT_EQ(plan.files[1].path, "1/isp.cfg");
    EXPECT_EQ(plan.files[2].path, "1/AnnexB/dsl.bin");
    EXPECT_EQ(plan.files[3].path, "web.htm");
    EXPECT_EQ(plan.files[3].entry, 10u);
    EXPECT_EQ(plan.missing, std::vector<std::string>{"1/AnnexB/absent.bin"});
    EXPECT_EQ(plan.totalBytes, 1'400'000u);
    EXPECT_EQ(plan.expectedVersion, "USB_080902_REL9PB");
    // Finding the text at position 0 makes this a prefix check, which leaves the estimated time
    // after "about" open.
    EXPECT_EQ(
        frontend::PlanLine(plan).rfind("4 files, 1.4 MB, then a reset to defaults; about ", 0), 0u)
        << frontend::PlanLine(plan);
}

TEST(Plan, TheRequestsByVersionAndPath) {
    struct Case {
        std::uint16_t current, upgrade, path;
        const char* ending;
        const char* interlude;
        bool removal;
    } cases[] = {
        {102, 107, 208, "a reset to defaults", "", true},
        {106, 107, 218, "a reboot", "", false},
        {107, 108, 227, "a factory boot", "", false},
        {107, 109, 227, "a reset to factory defaults", "", false},
        {101, 107, 201, "a restart", "", true},
        {101, 106, 200, "a restart", "a save of the settings", true},
        {101, 108, 203, "a factory boot", "a reset to defaults", true},
        {102, 106, 207, "a reset to defaults", "a reboot", true},
    };
    for (const Case& c : cases) {
        // Two rows share path 227, so the trace alone does not tell them apart; their expected
        // endings do.
        SCOPED_TRACE(c.path);
        const Plan plan = BuildPlan(Input(kScript, kFiles, c.current, c.upgrade, c.path));
        EXPECT_EQ(plan.ending, c.ending);
        EXPECT_EQ(plan.interlude, c.interlude);
        EXPECT_EQ(plan.removal, c.removal);
    }
}

TEST(Plan, TimeGrowsWithTheFilesAtThePace) {
    const Plan small = BuildPlan(Input(kScript, {{"vxWorks.z", 5'000}}, 102, 107, 208));
    const Plan large = BuildPlan(Input(kScript, {{"vxWorks.z", 2'000'000}}, 102, 107, 208));
    // Only vxWorks.z has a size here, so the other puts add no stored file. Subtracting the two
    // estimates cancels the waits they share and leaves just the difference in store time.
    EXPECT_EQ(large.expectedMs - small.expectedMs,
              script::StoreTimeMs(2'000'000) - script::StoreTimeMs(5'000));
    // The interlude waits for the device as the design's timer does.
    const Plan interlude = BuildPlan(Input(kScript, {{"vxWorks.z", 5'000}}, 102, 106, 207));
    // Both plans store the same 5,000 bytes and end in a reset to defaults, so the extra time
    // comes from the reboot in between.
    EXPECT_GT(interlude.expectedMs, small.expectedMs + 11'000);
    EXPECT_EQ(frontend::AboutText(130'400), "about 2 min 10 s");
    EXPECT_EQ(frontend::AboutText(40'000), "about 40 s");
    EXPECT_EQ(frontend::SizeText(310'200), "310 kB");
}

TEST(Plan, StoredBytesAsTheRunGoesOn) {
    const Plan plan = BuildPlan(Input(kScript, kFiles, 102, 107, 208));
    // The second argument is one past the last entry begun: 2 covers just the two heading lines,
    // so nothing is stored.
    EXPECT_EQ(frontend::StoredBytes(plan, 2, std::nullopt), 0u);
    // The put of entry 3 has begun: its file is open at 600000.
    EXPECT_EQ(frontend::StoredBytes(plan, 4, 600'000), 600'000u);
    EXPECT_EQ(frontend::StoredBytes(plan, 4, std::nullopt), 1'200'000u);  // closed: stored
    // Entry 7, dsl.bin, is open at 20,000: 1,200,000 + 1,000 + 20,000 = 1,221,000.
    EXPECT_EQ(frontend::StoredBytes(plan, 8, 20'000), 1'221'000u);
    EXPECT_EQ(frontend::StoredBytes(plan, 12, std::nullopt), 1'400'000u);
    // The time left is never less than what the rest of the files and the waits after them take,
    // however long the run has taken already.
    const std::string late = frontend::ProgressNote(plan, 600'000, 10'000'000);
    EXPECT_EQ(late.rfind("stored 600 kB of 1.4 MB, about ", 0), 0u) << late;
    EXPECT_NE(late.find(" left"), std::string::npos);
    // With every byte stored and the elapsed time far past the estimate, the note gives no
    // remaining time.
    EXPECT_EQ(frontend::ProgressNote(plan, 1'400'000, 10'000'000),
              "stored 1.4 MB of 1.4 MB, any moment now");
}

}  // namespace
