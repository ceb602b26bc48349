// SPDX-License-Identifier: Apache-2.0
// What each upgrade path asks of the device, written out here on its own from how the paths are
// described: the request of the "cd TMP" interlude, the final request after the bye step (for
// every pair of versions that leads to the path), and whether a confirmed upgrade still removes
// the page file in a last FTP pass. The rows the tool reads must say the same, and every path
// the decision can choose must have one.
#include "firmware/upgrade_paths.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

using R = PathRequest;

// The device's versions as the decision table names them (0: none recognised; 0 as a package:
// one the catalogue does not know).
constexpr std::uint16_t v0320 = 101, v0809 = 102, v0809K = 105, v0809P = 106, v0809PB = 107,
                        v4109 = 108, v41014 = 109, vNone = 0;

// The final request, as described: by the device's version first (0809 and 0809K reset to the
// defaults, 0809P reboots), otherwise by the package (4.1.0.9 a factory boot, 4.1.0.14 a factory
// default, any other nothing).
R DescribedFinal(std::uint16_t device, std::uint16_t package) {
    if (device == v0809 || device == v0809K) {
        return R::kResetDefault;
    }
    if (device == v0809P) {
        return R::kReboot;
    }
    if (package == v4109) {
        return R::kFactoryBoot;
    }
    if (package == v41014) {
        return R::kDoFactoryDefault;
    }
    return R::kNone;
}

struct Pair {
    std::uint16_t device;
    std::uint16_t package;
};

struct ExpectedPath {
    std::uint16_t code;
    R interlude;
    bool removal;
    std::vector<Pair> reachedFrom;  // the cells of the decision table that choose the path
};

std::vector<Pair> AnyPackage(std::uint16_t device) {
    std::vector<Pair> pairs;
    for (const std::uint16_t package : {v0809, v0809K, v0809P, v0809PB, v4109, v41014, vNone}) {
        pairs.push_back({device, package});
    }
    return pairs;
}

const std::vector<ExpectedPath>& Expected() {
    static const std::vector<ExpectedPath> paths = {
        {200, R::kSave, true, {{v0320, v0809P}}},
        {201, R::kNone, true, {{v0320, v0809PB}}},
        {203, R::kResetDefault, true, {{v0320, v4109}, {v0320, v41014}, {v0320, vNone}}},
        {205, R::kNone, false, {{v0809, v0809K}}},
        {207, R::kReboot, true, {{v0809, v0809P}}},
        {208, R::kNone, true, {{v0809, v0809PB}}},
        {209, R::kReboot, true, {{v0809, v4109}, {v0809, v41014}, {v0809, vNone}}},
        {210, R::kNone, false, {{v0809K, v0809}}},
        {211, R::kNone, true, {{v0809K, v0809P}}},
        {212, R::kNone, true, {{v0809K, v0809PB}}},
        {215, R::kNone, true, {{v0809K, v4109}, {v0809K, v41014}, {v0809K, vNone}}},
        {216, R::kNone, true, {{v0809P, v0809}}},
        {217, R::kNone, true, {{v0809P, v0809K}}},
        {218, R::kNone, false, {{v0809P, v0809PB}}},
        {221, R::kNone, false, {{v0809P, v4109}, {v0809P, v41014}, {v0809P, vNone}}},
        {222, R::kNone, true, {{v0809PB, v0809}}},
        {223, R::kNone, true, {{v0809PB, v0809K}}},
        {225, R::kNone, false, {{v0809PB, v0809P}}},
        {226, R::kNone, false, {{v0809PB, v0809PB}, {v4109, v4109}, {v4109, v41014}}},
        {227, R::kNone, false, {{v0809PB, v4109}, {v0809PB, v41014}, {v0809PB, vNone}}},
        // 230 also stands for a version that could not be read: then the device's version is
        // whatever an earlier run recognised, any of them.
        {230, R::kNone, false,
         [] {
             std::vector<Pair> pairs = AnyPackage(vNone);
             pairs.push_back({v4109, v4109});
             pairs.push_back({v4109, v41014});
             for (const std::uint16_t device : {v0320, v0809, v0809K, v0809P, v0809PB, v4109}) {
                 for (const Pair& p : AnyPackage(device)) {
                     pairs.push_back(p);
                 }
             }
             return pairs;
         }()},
    };
    return paths;
}

TEST(UpgradePaths, EveryRowSaysWhatThePathAsksOfTheDevice) {
    for (const ExpectedPath& e : Expected()) {
        SCOPED_TRACE("path " + std::to_string(e.code));
        ASSERT_TRUE(HasPathRow(e.code));
        const PathRow& row = PathRowOf(e.code);
        EXPECT_EQ(row.code, e.code);
        EXPECT_EQ(row.interlude, e.interlude);
        EXPECT_EQ(row.removalFollows, e.removal);
        ASSERT_FALSE(e.reachedFrom.empty());
        for (const Pair& p : e.reachedFrom) {
            EXPECT_EQ(FinalRequestOf(e.code, p.device, p.package),
                      DescribedFinal(p.device, p.package))
                << "device " << p.device << ", package " << p.package;
        }
    }
}

TEST(UpgradePaths, NoRowForAPathThatNoDecisionChooses) {
    for (const PathRow& row : kPathRows) {
        bool described = false;
        for (const ExpectedPath& e : Expected()) {
            described = described || e.code == row.code;
        }
        EXPECT_TRUE(described) << "row for path " << row.code;
    }
    // A code outside the table: no interlude, and the removal pass follows the check.
    for (const std::uint16_t code : std::initializer_list<std::uint16_t>{0, 199, 202, 204, 231}) {
        EXPECT_FALSE(HasPathRow(code)) << code;
        EXPECT_EQ(PathRowOf(code).interlude, R::kNone) << code;
        EXPECT_TRUE(PathRowOf(code).removalFollows) << code;
        EXPECT_EQ(FinalRequestOf(code, v0809P, v4109), R::kReboot) << code;
    }
}

}  // namespace
