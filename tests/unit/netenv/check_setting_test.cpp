// SPDX-License-Identifier: Apache-2.0
// The address check before a run, in the main dialog: which problem is reported first, with
// which text, which field is emptied (in the record and on screen) and where the focus goes.
#include "netenv/check_setting.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "tests/support/app_support.h"

namespace {

using apptest::AppTest;

constexpr char kEmpty[] = "IP setting error , please ensure Network Adapter and modem are ready .";
constexpr char kEmptyCapital[] =
    "IP setting error , please ensure Network Adapter and Modem are ready .";
constexpr char kRange[] = "Invalid value, it must be between 0 and 254";
constexpr char kSame[] = "Device IP can not be the same with PC IP !";

constexpr int kNoFocus = 0;  // the focus stays where it was

struct Case {
    const char* name;
    std::array<const char*, 5> typed;  // this computer's part 4, then the device's parts 1 to 4
    int result;
    const char* message;               // nullptr: no box
    std::array<const char*, 5> after;  // the same five parts afterwards
    int focus;
};

const Case kCases[] = {
    {"accepted",
     {"2", "192", "168", "1", "1"},
     1,
     nullptr,
     {"2", "192", "168", "1", "1"},
     kNoFocus},
    {"same last part", {"1", "192", "168", "1", "1"}, 0, kSame, {"", "192", "168", "1", ""}, 1253},
    {"same text, not a number",
     {"abc", "192", "168", "1", "abc"},
     0,
     kSame,
     {"", "192", "168", "1", ""},
     1253},
    {"same value, other text",
     {"01", "192", "168", "1", "1"},
     1,
     nullptr,
     {"01", "192", "168", "1", "1"},
     kNoFocus},
    {"PC part 255", {"255", "192", "168", "1", "1"}, 0, kRange, {"", "192", "168", "1", "1"}, 1253},
    {"PC part 0", {"0", "192", "168", "1", "1"}, 0, kRange, {"", "192", "168", "1", "1"}, 1253},
    {"PC part 00",
     {"00", "192", "168", "1", "1"},
     1,
     nullptr,
     {"00", "192", "168", "1", "1"},
     kNoFocus},
    {"PC part 254",
     {"254", "192", "168", "1", "1"},
     1,
     nullptr,
     {"254", "192", "168", "1", "1"},
     kNoFocus},
    {"device part 1 may be 0",
     {"2", "0", "168", "1", "1"},
     1,
     nullptr,
     {"2", "0", "168", "1", "1"},
     kNoFocus},
    {"device part 4 may not be 0",
     {"2", "192", "168", "1", "0"},
     0,
     kRange,
     {"2", "192", "168", "1", ""},
     1135},
    {"device part 4 255",
     {"2", "192", "168", "1", "255"},
     0,
     kRange,
     {"2", "192", "168", "1", ""},
     1135},
    {"device part 1 999",
     {"2", "999", "168", "1", "1"},
     0,
     kRange,
     {"2", "", "168", "1", "1"},
     1132},
    {"only the first bad part is reported",
     {"2", "192", "300", "300", "1"},
     0,
     kRange,
     {"2", "192", "", "300", "1"},
     1133},
    {"PC part before device parts",
     {"255", "300", "168", "1", "1"},
     0,
     kRange,
     {"", "300", "168", "1", "1"},
     1253},
    {"empty field before the limits",
     {"", "300", "168", "1", "1"},
     0,
     kEmpty,
     {"", "300", "168", "1", "1"},
     kNoFocus},
    {"device part 3 empty",
     {"2", "192", "168", "", "1"},
     0,
     kEmpty,
     {"2", "192", "168", "", "1"},
     kNoFocus},
    {"device part 4 empty",
     {"2", "192", "168", "1", ""},
     0,
     kEmptyCapital,
     {"2", "192", "168", "1", ""},
     kNoFocus},
    {"earlier empty field wins over part 4",
     {"2", "", "168", "1", ""},
     0,
     kEmpty,
     {"2", "", "168", "1", ""},
     kNoFocus},
    {"letters are 0 in parts 1 to 3",
     {"2", "abc", "x", "y1", "1"},
     1,
     nullptr,
     {"2", "abc", "x", "y1", "1"},
     kNoFocus},
    {"letters in part 4 are not the text 0",
     {"2", "192", "168", "1", "abc"},
     1,
     nullptr,
     {"2", "192", "168", "1", "abc"},
     kNoFocus},
    {"a signed zero is not the text 0",
     {"+0", "192", "168", "1", "-0"},
     1,
     nullptr,
     {"+0", "192", "168", "1", "-0"},
     kNoFocus},
    {"a negative value is below the limit",
     {"-1", "-99", "168", "1", "1"},
     1,
     nullptr,
     {"-1", "-99", "168", "1", "1"},
     kNoFocus},
    {"leading blank, digits up to the first other character",
     {" 25", "25x", "1 9", "168", "1"},
     1,
     nullptr,
     {" 25", "25x", "1 9", "168", "1"},
     kNoFocus},
};

constexpr int kFieldIds[] = {1253, 1132, 1133, 1134, 1135};

class CheckSetting : public AppTest {};

TEST_F(CheckSetting, TableOfFields) {
    RunMainDialog([&](plat::Window dialog) {
        plat::Window neutral = plat::ControlOf(dialog, main_dlg::kUpgrade);
        for (const Case& c : kCases) {
            SCOPED_TRACE(c.name);
            for (std::size_t i = 0; i < 5; ++i) {
                plat::posix::TypeText(plat::ControlOf(dialog, kFieldIds[i]), c.typed[i]);
            }
            plat::SetFocusTo(neutral);
            operator_.boxes.clear();
            ClearTrace();

            EXPECT_EQ(CheckSettingValue(), c.result);

            if (c.message == nullptr) {
                EXPECT_TRUE(operator_.boxes.empty());
            } else {
                ASSERT_EQ(operator_.BoxTexts(), std::vector<std::string>{c.message});
                const auto& box = operator_.boxes.front();
                EXPECT_EQ(box.caption, "Error");
                EXPECT_EQ(box.style.icon, plat::BoxIcon::Error);
                EXPECT_EQ(box.style.buttons, plat::BoxButtons::Ok);
                EXPECT_TRUE(box.style.systemModal);
                EXPECT_EQ(box.owner, dialog);
            }
            const std::array<std::string, 5> record = {
                PROC_PROF.PCIPOctets[3].str(), PROC_PROF.DEVICEIPOctets[0].str(),
                PROC_PROF.DEVICEIPOctets[1].str(), PROC_PROF.DEVICEIPOctets[2].str(),
                PROC_PROF.DEVICEIPOctets[3].str()};
            for (std::size_t i = 0; i < 5; ++i) {
                SCOPED_TRACE(kFieldIds[i]);
                EXPECT_EQ(record[i], c.after[i]);
                EXPECT_EQ(plat::GetControlText(dialog, kFieldIds[i], 16), c.after[i]);
            }
            // This computer's first three parts keep following the device's, cleared or not.
            for (std::size_t i = 0; i < 3; ++i) {
                EXPECT_EQ(PROC_PROF.PCIPOctets[i], PROC_PROF.DEVICEIPOctets[i]);
                EXPECT_EQ(plat::GetText(PROC_PROF.hPcOctetFields[i], 16),
                          PROC_PROF.DEVICEIPOctets[i].str());
            }
            const plat::Window expectedFocus =
                c.focus == kNoFocus ? neutral : plat::ControlOf(dialog, c.focus);
            EXPECT_EQ(plat::FocusedControl(), expectedFocus);
            // Nothing is traced beyond the first line.
            EXPECT_EQ(Trace(), std::vector<std::string>{"Check setting value"});
        }
    });
}

TEST_F(CheckSetting, AClearedPartIsEmptyInAllFiveBytes) {
    RunMainDialog([&](plat::Window dialog) {
        plat::posix::TypeText(plat::ControlOf(dialog, 1253), "999");
        EXPECT_EQ(CheckSettingValue(), 0);
        EXPECT_TRUE(PROC_PROF.PCIPOctets[3].empty());
        // The field is a fixed five-byte text: nothing of the old value is left behind it.
        const char* raw = PROC_PROF.PCIPOctets[3].c_str();
        for (std::size_t i = 0; i < kOctetTextSize; ++i) {
            EXPECT_EQ(raw[i], '\0') << i;
        }
    });
}

TEST_F(CheckSetting, AnInvalidUpgradePressStartsNothing) {
    RunMainDialog([&](plat::Window dialog) {
        plat::posix::TypeText(plat::ControlOf(dialog, 1135), "11");  // this computer's own
        ASSERT_TRUE(plat::posix::PressButton(plat::ControlOf(dialog, main_dlg::kUpgrade)));
        EXPECT_EQ(operator_.BoxTexts(), std::vector<std::string>{kSame});
        EXPECT_TRUE(plat::IsControlEnabled(PROC_PROF.hUpgradeButton));
        EXPECT_TRUE(plat::IsControlEnabled(PROC_PROF.hCloseButton));
        EXPECT_EQ(PROC_PROF.StatusPrefixMode, 0u);
        EXPECT_EQ(PROC_PROF.ReadinessPending, 0u);
        EXPECT_FALSE(UpgradeLogIsOpen());
        EXPECT_FALSE(Traced("UnzipFile"));
    });
}

TEST(AddressPartValue, ReadsAsAtoiDoes) {
    struct ValueCase {
        const char* text;
        int value;
    };
    const ValueCase cases[] = {
        {"", 0},
        {"0", 0},
        {"254", 254},
        {"00", 0},
        {"abc", 0},
        {"  7", 7},
        {"\t12", 12},
        {"+5", 5},
        {"-5", -5},
        {"+-5", 0},
        {"- 5", 0},
        {"25x", 25},
        {"1 9", 1},
        {"0x1F", 0},
        {"2147483647", 2147483647},
        {"99999999999", 2147483647},
        {"-99999999999", -2147483647 - 1},
    };
    for (const ValueCase& c : cases) {
        EXPECT_EQ(AddressPartValue(c.text), c.value) << '"' << c.text << '"';
    }
}

}  // namespace
