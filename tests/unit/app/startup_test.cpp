// SPDX-License-Identifier: Apache-2.0
// The start-up's reading of the system's version: only the four supported systems get an id.
#include "app/startup.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

TEST(OsVersionId, OnlyTheFourSupportedSystems) {
    struct Case {
        bool queried;
        plat::OsVersion version;
        std::uint16_t id;
    };
    const Case cases[] = {
        {true, {false, 4, 10}, 31},  // Windows 98
        {true, {false, 4, 90}, 32},  // Windows Me
        {true, {true, 5, 0}, 33},    // Windows 2000
        {true, {true, 5, 1}, 34},    // Windows XP
        {true, {false, 4, 0}, 0},    // Windows 95
        {true, {true, 4, 0}, 0},     // NT 4.0
        {true, {true, 5, 2}, 0},    {true, {true, 6, 1}, 0},
        {true, {false, 5, 1}, 0},  // the numbers of XP on the wrong family
        {false, {true, 5, 1}, 0},  // the query failed
    };
    for (const Case& c : cases) {
        EXPECT_EQ(OsVersionIdFor(c.queried, c.version), c.id)
            << c.version.ntFamily << " " << c.version.major << "." << c.version.minor;
    }
}

}  // namespace
