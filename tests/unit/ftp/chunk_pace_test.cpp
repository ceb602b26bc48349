// SPDX-License-Identifier: Apache-2.0
// The pace of a stored file's chunks: when the next chunk may leave, given when the schedule
// started and when the chunk before it went out. No two chunks closer together than the gap,
// and otherwise on the schedule.
#include <gtest/gtest.h>

#include <cstdint>

#include "ftp/ftp_internal.h"

namespace {

constexpr std::uint64_t kGap = ftp::kChunkGapUs;
constexpr std::uint64_t kStart = 5'000'000;  // any origin: the pause clock's is arbitrary

TEST(ChunkPace, KeepsTheScheduleAndNeverSendsTwoChunksWithinOneGap) {
    struct Case {
        const char* what;
        std::uint64_t sentChunks;
        std::uint64_t lastSendUs;
        std::uint64_t deadline;
    };
    const Case cases[] = {
        {"the first chunk: the schedule's start", 0, 0, kStart},
        {"the first chunk ignores a stale send time", 0, kStart + 7 * kGap, kStart},
        {"a chunk sent on time: the next one a gap later", 1, kStart, kStart + kGap},
        {"a send that took time: still on the schedule, not a gap after the send's end", 3,
         kStart + 2 * kGap + 400, kStart + 3 * kGap + 400},
        {"the previous chunk left on the dot", 10, kStart + 9 * kGap, kStart + 10 * kGap},
        {"the previous chunk left late: one gap after it, never sooner", 10,
         kStart + 9 * kGap + 3 * kGap / 2, kStart + 10 * kGap + 3 * kGap / 2},
        {"late by several gaps: the lost time is not caught up by bunching", 4, kStart + 20 * kGap,
         kStart + 21 * kGap},
        {"a send time before its deadline (a clock read early): the schedule rules", 5,
         kStart + 3 * kGap, kStart + 5 * kGap},
    };
    for (const Case& c : cases) {
        const ftp::ChunkPace pace{kStart, c.sentChunks, c.lastSendUs};
        const std::uint64_t deadline = ftp::NextChunkDeadline(pace);
        EXPECT_EQ(deadline, c.deadline) << c.what;
        EXPECT_GE(deadline, kStart + c.sentChunks * kGap) << c.what;
        if (c.sentChunks > 0) {
            EXPECT_GE(deadline, c.lastSendUs + kGap) << c.what;
        }
    }
}

// A whole transfer sent each time the deadline comes: the chunks stay a gap apart at least, a
// transfer whose wake-ups come on time ends on the schedule, and one whose every wake-up comes
// late loses exactly that lateness per chunk, no more.
TEST(ChunkPace, ATransferFollowsTheDeadlines) {
    struct Case {
        const char* what;
        std::uint64_t lateUs;   // how late every wake-up comes
        std::uint64_t lastDue;  // when the 100th chunk leaves
    };
    const Case cases[] = {
        {"wake-ups on the dot", 0, kStart + 99 * kGap},
        {"every wake-up 80 us late", 80, kStart + 99 * (kGap + 80) + 80},
    };
    for (const Case& c : cases) {
        ftp::ChunkPace pace{kStart, 0, 0};
        std::uint64_t previous = 0;
        for (int k = 0; k < 100; ++k) {
            const std::uint64_t sendAt = ftp::NextChunkDeadline(pace) + c.lateUs;
            if (k > 0) {
                ASSERT_GE(sendAt - previous, kGap) << c.what << ", chunk " << k;
            }
            previous = sendAt;
            pace.lastSendUs = sendAt;
            ++pace.sentChunks;
        }
        EXPECT_EQ(previous, c.lastDue) << c.what;
    }
}

}  // namespace
