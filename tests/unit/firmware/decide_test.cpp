// SPDX-License-Identifier: Apache-2.0
// The upgrade path decision as data: for every device version the catalogue tells apart and every
// package version, the path, the box or the question that Decide gives, with no dialog around
// it. What the run then does with the decision is tested through the dialog (versions_test.cpp).
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>

#include "firmware/versions.h"
#include "shared/catalogue.h"

// Readable failures: the decision's fields by name.
static void PrintTo(const UpgradeDecision& d, std::ostream* out) {
    *out << "{action " << static_cast<int>(d.action) << ", path " << d.path << ", message "
         << d.message << " + \"" << d.messageTail << "\", caption " << d.caption << ", icon "
         << static_cast<int>(d.icon) << ", trace \"" << d.trace << "\", restartProgress "
         << d.restartProgress << ", stopProgressLine " << d.stopProgressLine << "}";
}

namespace {

using plat::BoxIcon;

constexpr std::uint16_t kUnknownDevicePath = 230;

UpgradeDecision Upgrade(std::uint16_t path, std::string_view trace = {}) {
    UpgradeDecision d;
    d.action = UpgradeAction::Upgrade;
    d.path = path;
    d.trace = trace;
    return d;
}
// The same version text: the progress bar starts over.
UpgradeDecision Restart(std::uint16_t path) {
    UpgradeDecision d = Upgrade(path);
    d.restartProgress = true;
    return d;
}
// No version recognised since the program started.
UpgradeDecision UnknownDevice() {
    UpgradeDecision d = Upgrade(kUnknownDevicePath);
    d.stopProgressLine = true;
    return d;
}
UpgradeDecision Box(UpgradeAction action, int message, int caption, BoxIcon icon,
                    std::string_view tail = {}) {
    UpgradeDecision d;
    d.action = action;
    d.path = kUnknownDevicePath;  // a refusal leaves the path of an unknown device
    d.message = message;
    d.caption = caption;
    d.icon = icon;
    d.messageTail = tail;
    return d;
}
const UpgradeDecision kSame =
    Box(UpgradeAction::SameVersion, msg::kSameVersion, msg::kWarning, BoxIcon::Information);
const UpgradeDecision kNo =
    Box(UpgradeAction::NoUpgrade, msg::kNoUpgradeVersion, msg::kError, BoxIcon::Information);
const UpgradeDecision kTo0809 = Box(UpgradeAction::Unsupported, msg::kUnsupported, msg::kError,
                                    BoxIcon::Error, " Firmware0809");
const UpgradeDecision kTo0809K = Box(UpgradeAction::Unsupported, msg::kUnsupported, msg::kError,
                                     BoxIcon::Error, " Firmware0809K");
const UpgradeDecision kAsk =
    Box(UpgradeAction::Ask, msg::kContinueUnknown, msg::kWarning, BoxIcon::Information);

constexpr char k9PB[] = "UpgradeProcess=Firmware32TO9PB";
constexpr char k4109[] = "UpgradeProcess=Firmware32TO4109";

// Whether the shown version equals the package's name. Only two cells look at it; every other
// cell must decide alike both ways.
enum class Text { Any, Equal, Different };

struct Cell {
    std::uint16_t current;  // the device's code; 0: none recognised
    std::uint16_t upgrade;  // the package's code; 0: a package the catalogue does not know
    Text text;
    UpgradeDecision expected;
};

// Device codes: 101 "USB_032002_REL9", 102 "USB_080902_REL9", 105 "...REL9K", 106 "...REL9P",
// 107 "...REL9PB", 108 either 4.1 release. Package codes: the same names for 102 to 107,
// 108 "4.1.0.9", 109 "4.1.0.14".
const Cell kCells[] = {
    {101, 102, Text::Any, kTo0809},
    {101, 105, Text::Any, kTo0809K},
    {101, 106, Text::Any, Upgrade(200)},
    {101, 107, Text::Any, Upgrade(201, k9PB)},
    {101, 108, Text::Any, Upgrade(203, k4109)},
    {101, 109, Text::Any, Upgrade(203, k4109)},
    {101, 0, Text::Any, Upgrade(203, k4109)},

    {102, 102, Text::Any, kSame},
    {102, 105, Text::Any, Upgrade(205)},
    {102, 106, Text::Any, Upgrade(207)},
    {102, 107, Text::Any, Upgrade(208)},
    {102, 108, Text::Any, Upgrade(209)},
    {102, 109, Text::Any, Upgrade(209)},
    {102, 0, Text::Any, Upgrade(209)},

    {105, 102, Text::Any, Upgrade(210)},
    {105, 105, Text::Any, kSame},
    {105, 106, Text::Any, Upgrade(211)},
    {105, 107, Text::Any, Upgrade(212)},
    {105, 108, Text::Any, Upgrade(215)},
    {105, 109, Text::Any, Upgrade(215)},
    {105, 0, Text::Any, Upgrade(215)},

    {106, 102, Text::Any, Upgrade(216)},
    {106, 105, Text::Any, Upgrade(217)},
    {106, 106, Text::Any, kSame},
    {106, 107, Text::Any, Upgrade(218)},
    {106, 108, Text::Any, Upgrade(221)},
    {106, 109, Text::Any, Upgrade(221)},
    {106, 0, Text::Any, Upgrade(221)},

    {107, 102, Text::Any, Upgrade(222)},
    {107, 105, Text::Any, Upgrade(223)},
    {107, 106, Text::Any, Upgrade(225)},
    // The device shows "80902_REL9PB", so the texts are equal only for an oddly named package;
    // the path is the same, only the progress bar differs.
    {107, 107, Text::Equal, Restart(226)},
    {107, 107, Text::Different, Upgrade(226)},
    {107, 108, Text::Any, Upgrade(227)},
    {107, 109, Text::Any, Upgrade(227)},
    {107, 0, Text::Any, Upgrade(227)},

    // The 4.1 releases go to nothing older, and to a 4.1 package by the version text alone.
    {108, 102, Text::Any, kNo},
    {108, 105, Text::Any, kNo},
    {108, 106, Text::Any, kNo},
    {108, 107, Text::Any, kNo},
    {108, 108, Text::Equal, Restart(226)},
    {108, 108, Text::Different, Upgrade(230)},
    {108, 109, Text::Equal, Restart(226)},
    {108, 109, Text::Different, Upgrade(230)},
    {108, 0, Text::Any, kNo},

    {0, 102, Text::Any, UnknownDevice()},
    {0, 105, Text::Any, UnknownDevice()},
    {0, 106, Text::Any, UnknownDevice()},
    {0, 107, Text::Any, UnknownDevice()},
    {0, 108, Text::Any, UnknownDevice()},
    {0, 109, Text::Any, UnknownDevice()},
    {0, 0, Text::Any, UnknownDevice()},

    // A device code that no catalogue entry gives finds no row of the table.
    {103, 102, Text::Any, kNo},
    {103, 0, Text::Any, kNo},
    // A package code outside the columns takes the row's last cell, like an unknown package.
    {102, 110, Text::Any, Upgrade(209)},
    {108, 110, Text::Any, kNo},
};

// The texts for each case: the device shows the package's name, or a name one character short
// of it, as "80902_REL9PB" is of "080902_REL9PB".
DecisionInput Input(std::uint16_t current, std::uint16_t upgrade, bool equal) {
    return {false, current, upgrade, equal ? "4.1.0.14" : "80902_REL9PB",
            equal ? "4.1.0.14" : "080902_REL9PB"};
}

std::string Name(const Cell& c, bool equal) {
    return std::to_string(c.current) + " to " + std::to_string(c.upgrade) +
           (equal ? ", same text" : ", other text");
}

TEST(Decide, EveryCellOfTheTable) {
    for (const Cell& c : kCells) {
        for (const bool equal : {true, false}) {
            if ((c.text == Text::Equal && !equal) || (c.text == Text::Different && equal)) {
                continue;
            }
            SCOPED_TRACE(Name(c, equal));
            EXPECT_EQ(Decide(Input(c.current, c.upgrade, equal)), c.expected);
        }
    }
}

TEST(Decide, TheTextsCountOnlyWhenEqualInFull) {
    // Case, a name that begins the other and an empty shown version all count as different.
    const std::pair<std::string_view, std::string_view> different[] = {
        {"4.1.0.1", "4.1.0.14"},          {"4.1.0.14", "4.1.0.1"}, {"4.1.0.14", "Telco-4.1.0.14"},
        {"80902_rel9pb", "80902_REL9PB"}, {"", "4.1.0.14"},
    };
    for (const auto& [shown, package] : different) {
        SCOPED_TRACE(std::string(shown) + " / " + std::string(package));
        EXPECT_EQ(Decide({false, 108, 109, shown, package}), Upgrade(230));
        EXPECT_EQ(Decide({false, 107, 107, shown, package}), Upgrade(226));
    }
}

TEST(Decide, AnUnreadableVersionAsksWhateverTheCodes) {
    // The codes of an earlier reading may still be set; the operator is asked all the same, and
    // "yes" goes on as an unknown device.
    for (const Cell& c : kCells) {
        for (const bool equal : {true, false}) {
            SCOPED_TRACE(Name(c, equal));
            DecisionInput input = Input(c.current, c.upgrade, equal);
            input.versionUnknown = true;
            EXPECT_EQ(Decide(input), kAsk);
        }
    }
}

}  // namespace
