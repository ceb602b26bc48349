// SPDX-License-Identifier: Apache-2.0
// The version catalogue, the upgrade path decision, the check after the upgrade and the
// completion report, driven inside the main dialog; the FTP and web parts they call are left as
// they are and only the state the decision leaves is looked at.
#include "firmware/versions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/decision.h"
#include "app/run_end.h"
#include "shared/catalogue.h"
#include "tests/support/app_support.h"

namespace {

using apptest::AppTest;
namespace fs = std::filesystem;
using plat::BoxIcon;

// The trace lines that begin with `prefix`, in order.
std::vector<std::string> LinesStarting(const std::vector<std::string>& trace,
                                       const std::string& prefix) {
    std::vector<std::string> lines;
    for (const std::string& line : trace) {
        if (line.rfind(prefix, 0) == 0) {
            lines.push_back(line);
        }
    }
    return lines;
}

std::string StatusText() {
    return plat::GetText(PROC_PROF.hStatusBox, kStatusTextSize);
}

// Answers the boxes with a chosen button and notes what the dialog showed when each opened.
class Answering : public apptest::DialogOperator {
  public:
    int answer = 0;  // 0: the default button
    std::vector<std::string> statusWhenOpened;
    std::vector<bool> upgradeEnabledWhenOpened;
    std::vector<int> progressWhenOpened;
    std::vector<bool> webOpenWhenOpened;

    void BoxOpened(plat::posix::MessageBoxInfo& box) override {
        statusWhenOpened.push_back(StatusText());
        upgradeEnabledWhenOpened.push_back(plat::IsControlEnabled(PROC_PROF.hUpgradeButton));
        progressWhenOpened.push_back(plat::ProgressPosition(PROC_PROF.hProgressBar));
        webOpenWhenOpened.push_back(PROC_PROF.WebConnOpen != 0);
        apptest::DialogOperator::BoxOpened(box);
        if (answer != 0) {
            box.answer = answer;
            boxes.back().answer = answer;
        }
    }
};

class Versions : public AppTest {
  protected:
    void SetUp() override {
        AppTest::SetUp();
        plat::posix::SetAgent(&answering_);
    }
    plat::MsgResult RunDialog(std::function<void(plat::Window)> body) {
        answering_.Reset();
        answering_.body = std::move(body);
        return plat::RunModalDialog(resources::kDialogMain, nullptr, MainDlgProc, 0);
    }
    // The state of a run that has read the device and waits for the decision.
    void RunInProgress() {
        plat::EnableControl(PROC_PROF.hUpgradeButton, false);
        plat::EnableControl(PROC_PROF.hCloseButton, false);
        PROC_PROF.Run_State = run_state::GetMAC;
        answering_.boxes.clear();
        answering_.statusWhenOpened.clear();
        answering_.upgradeEnabledWhenOpened.clear();
        answering_.progressWhenOpened.clear();
        answering_.webOpenWhenOpened.clear();
        ClearTrace();
    }
    // Whether the decision refused the upgrade with one of its boxes.
    bool ShowedRefusal() const {
        return std::any_of(answering_.boxes.begin(), answering_.boxes.end(), [](const auto& b) {
            return b.text == "Firmware version are the same !" ||
                   b.text == "Can not find upgrade version !" ||
                   b.text.rfind("Program doesn't support upgrade firmware to", 0) == 0;
        });
    }
    Answering answering_;
};

TEST_F(Versions, DeviceVersionCodes) {
    struct Case {
        const char* text;
        std::uint16_t before;
        std::uint16_t code;
        std::vector<std::string> traces;  // the recognition's lines
    };
    const Case cases[] = {
        {"USB_032002_REL9", 0, 101, {"CurrentVersion = Firmware0320", "CurrentVersion = 101"}},
        {"ADSL USB_080902_REL9 build 3", 0, 102, {"CurrentVersion = Firmware0809"}},
        {"USB_080902_REL9K",
         0,
         105,
         {"CurrentVersion = Firmware0809", "CurrentVersion = Firmware0809K"}},
        {"USB_080902_REL9P",
         0,
         106,
         {"CurrentVersion = Firmware0809", "CurrentVersion = Firmware0809P"}},
        {"USB_080902_REL9PB",
         0,
         107,
         {"CurrentVersion = Firmware0809", "CurrentVersion = Firmware0809P",
          "CurrentVersion = Firmware0809PB"}},
        {"R_4.1.0.9", 0, 108, {"CurrentVersion = Firmware4109"}},
        // Both 4.1 releases share one code on the device.
        {"R_4.1.0.14", 0, 108, {"CurrentVersion = Firmware41014"}},
        // Case matters, and an unknown text keeps the code of an earlier run.
        {"usb_080902_rel9pb", 106, 106, {}},
        {"V9.9", 105, 105, {}},
    };
    RunDialog([&](plat::Window dialog) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.text);
            RunInProgress();
            PROC_PROF.CurrentVersion = c.before;
            PROC_PROF.CompleteFirmwareVersion = c.text;
            PROC_PROF.UpgradeFirmwareVersion = "080902_REL9";
            PROC_PROF.UpgradeVersion = 102;
            DecideUpgradePath(dialog);
            EXPECT_EQ(PROC_PROF.CurrentVersion, c.code);
            // The recognition's lines come before the shown version is worked out.
            auto trace = Trace();
            trace.erase(std::find(trace.begin(), trace.end(), "GetFirmwareVersion"), trace.end());
            EXPECT_EQ(LinesStarting(trace, "CurrentVersion = "), c.traces);
        }
    });
}

TEST_F(Versions, PackageVersionCodes) {
    struct Case {
        const char* directory;  // nullptr: no package directory at all
        std::uint16_t before;
        std::uint16_t code;
        std::vector<std::string> traces;
        int result;
    };
    const Case cases[] = {
        {"080902_REL9", 0, 102, {"UpgradeVersion=Fimrware0809"}, 1},
        {"080902_REL9K",
         0,
         105,
         {"UpgradeVersion=Fimrware0809", "UpgradeVersion=Fimrware0809K"},
         1},
        {"Telco_080902_REL9P",
         0,
         106,
         {"UpgradeVersion=Fimrware0809", "UpgradeVersion=Fimrware0809P"},
         1},
        {"080902_REL9PB",
         0,
         107,
         {"UpgradeVersion=Fimrware0809", "UpgradeVersion=Fimrware0809P",
          "UpgradeVersion=Fimrware0809PB"},
         1},
        {"4.1.0.9", 0, 108, {"UpgradeVersion=Fimrware4109"}, 1},
        // The package side tells the 4.1 releases apart.
        {"4.1.0.14", 0, 109, {"UpgradeVersion=Fimrware41014"}, 1},
        {"NEXT_RELEASE", 107, 107, {}, 1},
        {nullptr, 105, 105, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.directory ? c.directory : "(none)");
        fs::remove_all(home_ / "Firmware");
        fs::create_directories(home_ / "Firmware" / "BootCode");
        if (c.directory) {
            fs::create_directories(home_ / "Firmware" / c.directory);
        }
        PROC_PROF.UpgradeVersion = c.before;
        ClearTrace();
        EXPECT_EQ(GetUpgradeVersion(), c.result);
        EXPECT_EQ(PROC_PROF.UpgradeFirmwareVersion, c.directory ? c.directory : "");
        EXPECT_EQ(PROC_PROF.UpgradeVersion, c.code);
        const auto trace = Trace();
        EXPECT_EQ(LinesStarting(trace, "UpgradeVersion="), c.traces);
        const std::string named =
            std::string("PROC_PROF.UpgradeFirmwareVersion = ") + (c.directory ? c.directory : "");
        EXPECT_NE(std::find(trace.begin(), trace.end(), named), trace.end());
    }
}

TEST_F(Versions, ShownFirmwareText) {
    struct Case {
        std::uint16_t code;
        const char* complete;
        std::uint32_t sent;
        const char* shown;  // the text before is "old"
        std::vector<std::string> traces;
    };
    const Case cases[] = {
        {107,
         "USB_080902_REL9PB",
         0,
         "80902_REL9PB",
         {"GetFirmwareVersion", "PROC_PROF.CompleteFirmwareVersion = USB_080902_REL9PB",
          "TmpStr = 0809", "pdest1 = 080902_REL9PB"}},
        {101,
         "USB_032002_REL9",
         0,
         "32002_REL9",
         {"GetFirmwareVersion", "PROC_PROF.CompleteFirmwareVersion = USB_032002_REL9",
          "TmpStr = 0320", "pdest1 = 032002_REL9"}},
        {108,
         "ADSL_4.1.0.14",
         0,
         "4.1.0.14",
         {"GetFirmwareVersion", "PROC_PROF.CompleteFirmwareVersion = ADSL_4.1.0.14", "TmpStr = _",
          "pdest1 = _4.1.0.14"}},
        // Not found: the shown text stays.
        {108,
         "4.1.0.9",
         0,
         "old",
         {"GetFirmwareVersion", "PROC_PROF.CompleteFirmwareVersion = 4.1.0.9", "TmpStr = _"}},
        {0,
         "no such",
         0,
         "old",
         {"GetFirmwareVersion", "PROC_PROF.CompleteFirmwareVersion = no such", "TmpStr = 0809"}},
        // After the firmware was sent only the first two lines are written.
        {107,
         "USB_080902_REL9PB",
         1,
         "old",
         {"GetFirmwareVersion", "PROC_PROF.CompleteFirmwareVersion = USB_080902_REL9PB"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.complete);
        PROC_PROF.CurrentVersion = c.code;
        PROC_PROF.CompleteFirmwareVersion = c.complete;
        PROC_PROF.FirmwareSent = c.sent;
        PROC_PROF.CurrentFirmwareText = "old";
        ClearTrace();
        GetFirmwareVersion();
        EXPECT_EQ(PROC_PROF.CurrentFirmwareText, c.shown);
        EXPECT_EQ(Trace(), c.traces);
    }
}

// What a decision should do: start the FTP part with a path, or refuse with a box.
struct Expected {
    std::uint16_t path = 0;  // 0: refused
    const char* box = "";
    const char* caption = "";
    BoxIcon icon = BoxIcon::None;
    const char* trace = "";  // a line the choice writes, if any
};
Expected Path(std::uint16_t path, const char* trace = "") {
    return {path, "", "", BoxIcon::None, trace};
}
const Expected kSame{0, "Firmware version are the same !", "Warning", BoxIcon::Information};
const Expected kNo{0, "Can not find upgrade version !", "Error", BoxIcon::Information};
const Expected kTo0809{0, "Program doesn't support upgrade firmware to  Firmware0809", "Error",
                       BoxIcon::Error};
const Expected kTo0809K{0, "Program doesn't support upgrade firmware to  Firmware0809K", "Error",
                        BoxIcon::Error};

TEST_F(Versions, DecisionTable) {
    // The device's text for each row and the package name and code for each column; the last
    // column is a package that is no known release.
    const std::pair<std::uint16_t, const char*> rows[] = {
        {101, "USB_032002_REL9"},  {102, "USB_080902_REL9"},   {105, "USB_080902_REL9K"},
        {106, "USB_080902_REL9P"}, {107, "USB_080902_REL9PB"}, {108, "X_4.1.0.9"},
        {0, "unreadable"},
    };
    const std::pair<std::uint16_t, const char*> columns[] = {
        {102, "080902_REL9"}, {105, "080902_REL9K"}, {106, "080902_REL9P"}, {107, "080902_REL9PB"},
        {108, "4.1.0.9"},     {109, "4.1.0.14"},     {0, "SOMETHING_NEW"},
    };
    const char* k9PB = "UpgradeProcess=Firmware32TO9PB";
    const char* k4109 = "UpgradeProcess=Firmware32TO4109";
    // The shown version never equals the package name here ("80902_REL9PB" against
    // "080902_REL9PB", "4.1.0.9" against "4.1.0.14"...), except for row 108 against "4.1.0.9".
    const std::vector<std::vector<Expected>> table = {
        {kTo0809, kTo0809K, Path(200), Path(201, k9PB), Path(203, k4109), Path(203, k4109),
         Path(203, k4109)},
        {kSame, Path(205), Path(207), Path(208), Path(209), Path(209), Path(209)},
        {Path(210), kSame, Path(211), Path(212), Path(215), Path(215), Path(215)},
        {Path(216), Path(217), kSame, Path(218), Path(221), Path(221), Path(221)},
        {Path(222), Path(223), Path(225), Path(226), Path(227), Path(227), Path(227)},
        {kNo, kNo, kNo, kNo, Path(226), Path(230), kNo},
        {Path(230), Path(230), Path(230), Path(230), Path(230), Path(230), Path(230)},
    };
    RunDialog([&](plat::Window dialog) {
        for (std::size_t r = 0; r < std::size(rows); ++r) {
            for (std::size_t c = 0; c < std::size(columns); ++c) {
                const Expected& e = table[r][c];
                SCOPED_TRACE(std::string(rows[r].second) + " to " + columns[c].second);
                RunInProgress();
                PROC_PROF.CurrentVersion = 0;  // row 0: nothing recognised since the start
                PROC_PROF.CompleteFirmwareVersion = rows[r].second;
                PROC_PROF.UpgradeFirmwareVersion = columns[c].second;
                PROC_PROF.UpgradeVersion = columns[c].first;
                PROC_PROF.UpgradeProcess = 0;
                PROC_PROF.WebConnOpen = 1;

                EXPECT_EQ(DecideUpgradePath(dialog), 1);
                EXPECT_EQ(PROC_PROF.CurrentVersion, rows[r].first);
                const auto trace = Trace();
                EXPECT_EQ(LinesStarting(trace, "CanGetCurrentVersion").size(), 1u);
                const std::string numbers[] = {
                    "CurrentVersion = " + std::to_string(rows[r].first),
                    "UpgradeVersion = " + std::to_string(columns[c].first)};
                for (const std::string& line : numbers) {
                    EXPECT_NE(std::find(trace.begin(), trace.end(), line), trace.end()) << line;
                }
                const std::string shown =
                    "Current Firmware Version : " + PROC_PROF.CurrentFirmwareText.str() +
                    "\r\nFirmware will upgrade to " + columns[c].second;
                if (e.path != 0) {
                    EXPECT_EQ(PROC_PROF.UpgradeProcess, e.path);
                    // What the FTP part then does is its own affair: only no refusal is made.
                    EXPECT_FALSE(ShowedRefusal());
                    EXPECT_EQ(StatusText().substr(0, shown.size()), shown);
                    EXPECT_EQ(LinesStarting(trace, "UpgradeProcess="),
                              e.trace[0] ? std::vector<std::string>{e.trace}
                                         : std::vector<std::string>{});
                    continue;
                }
                // A refusal: the box, the same text below the versions, and the run's end.
                EXPECT_EQ(PROC_PROF.UpgradeProcess, 230);
                ASSERT_EQ(answering_.boxes.size(), 1u);
                const auto& box = answering_.boxes.front();
                EXPECT_EQ(box.text, e.box);
                EXPECT_EQ(box.caption, e.caption);
                EXPECT_EQ(box.style.icon, e.icon);
                EXPECT_EQ(box.style.buttons, plat::BoxButtons::Ok);
                EXPECT_TRUE(box.style.systemModal);
                EXPECT_EQ(box.owner, dialog);
                EXPECT_EQ(StatusText(), shown + "\r\n" + e.box);
                EXPECT_EQ(answering_.statusWhenOpened.front(), shown);
                // A device that no package fits keeps its web connection until the run's end.
                EXPECT_EQ(answering_.webOpenWhenOpened.front(), std::string(e.box) == kNo.box);
                EXPECT_TRUE(plat::IsControlEnabled(PROC_PROF.hUpgradeButton));
                EXPECT_EQ(PROC_PROF.Run_State, run_state::kIdle);
            }
        }
    });
}

TEST_F(Versions, SameVersionTextDecidesBetweenPaths) {
    struct Case {
        const char* device;
        const char* package;
        std::uint16_t packageCode;
        std::uint16_t path;
    };
    const Case cases[] = {
        // "80902_REL9PB" is shown, which is not the directory's name.
        {"USB_080902_REL9PB", "080902_REL9PB", 107, 226},
        {"USB_080902_REL9PB", "80902_REL9PB", 107, 226},
        {"ADSL_4.1.0.14", "4.1.0.14", 109, 226},
        {"ADSL_4.1.0.14", "Telco-4.1.0.14", 109, 230},
        {"ADSL_4.1.0.9", "4.1.0.9", 108, 226},
    };
    RunDialog([&](plat::Window dialog) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.device) + " to " + c.package);
            RunInProgress();
            PROC_PROF.CompleteFirmwareVersion = c.device;
            PROC_PROF.UpgradeFirmwareVersion = c.package;
            PROC_PROF.UpgradeVersion = c.packageCode;
            PROC_PROF.StatusPrefixMode = 1;
            EXPECT_EQ(DecideUpgradePath(dialog), 1);
            EXPECT_EQ(PROC_PROF.UpgradeProcess, c.path);
            EXPECT_EQ(PROC_PROF.StatusPrefixMode, 0u);
            EXPECT_FALSE(ShowedRefusal());
        }
    });
}

TEST_F(Versions, UnknownDeviceVersionAsksTheOperator) {
    struct Case {
        int answer;
        int result;
        std::uint16_t path;
        const char* status;  // empty: the two version lines stay
    };
    const Case cases[] = {
        {plat::kIdYes, 1, 230, ""},
        {plat::kIdNo, 0, 230, "Can not get current firmware version !"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        answering_.answer = c.answer;
        RunDialog([&](plat::Window dialog) {
            RunInProgress();
            // Whatever the device reported earlier, the operator is asked.
            PROC_PROF.VersionUnknown = 1;
            PROC_PROF.CompleteFirmwareVersion = "USB_080902_REL9";
            PROC_PROF.CurrentFirmwareText = "80902_REL9";
            PROC_PROF.UpgradeFirmwareVersion = "080902_REL9PB";
            PROC_PROF.UpgradeVersion = 107;
            PROC_PROF.StatusPrefixMode = 1;

            EXPECT_EQ(DecideUpgradePath(dialog), c.result);
            EXPECT_EQ(PROC_PROF.UpgradeProcess, c.path);
            EXPECT_EQ(PROC_PROF.StatusPrefixMode, 0u);
            ASSERT_GE(answering_.boxes.size(), 1u);
            const auto& box = answering_.boxes.front();
            EXPECT_EQ(box.text,
                      "Can not get current version . Would you continue upgrade process ?");
            EXPECT_EQ(box.caption, "Warning");
            EXPECT_EQ(box.style.buttons, plat::BoxButtons::YesNo);
            EXPECT_EQ(box.style.icon, BoxIcon::Information);
            EXPECT_EQ(box.owner, dialog);
            const std::string versions =
                "Current Firmware Version : 80902_REL9\r\nFirmware will upgrade to 080902_REL9PB";
            EXPECT_EQ(answering_.statusWhenOpened.front(), versions);
            const auto trace = Trace();
            EXPECT_EQ(LinesStarting(trace, "CannotGetCurrentVersion").size(), 1u);
            EXPECT_TRUE(LinesStarting(trace, "CanGetCurrentVersion").empty());
            if (c.result == 1) {
                // The FTP part has started and writes below the versions.
                EXPECT_EQ(StatusText().substr(0, versions.size()), versions);
            } else {
                // Declining leaves the run's end to the caller.
                EXPECT_EQ(answering_.boxes.size(), 1u);
                EXPECT_EQ(StatusText(), c.status);
                EXPECT_FALSE(plat::IsControlEnabled(PROC_PROF.hUpgradeButton));
            }
        });
    }
}

TEST(DeviceRunsPackage, OnlyTheVersionTheDeviceShowsForThePackage) {
    const std::string rollback = "USB_080902_REL9_080902_REL9PB-rollback";
    const std::string padded = "USB_080902_REL9PB" + std::string(483, 'X');
    struct Case {
        std::string device;
        const char* package;
        bool runs;
    };
    const Case cases[] = {
        // The catalogue's device name for the package, exactly.
        {"USB_080902_REL9", "080902_REL9", true},
        {"USB_080902_REL9K", "080902_REL9K", true},
        {"USB_080902_REL9P", "080902_REL9P", true},
        {"USB_080902_REL9PB", "080902_REL9PB", true},
        {"USB_080902_REL9K", "Telco_080902_REL9K", true},  // a longer directory name
        {"USB_080902_REL9PB", "USB_080902_REL9PB", true},
        // The 4.1 releases alone or after a model name and an underscore.
        {"4.1.0.14", "4.1.0.14", true},
        {"ADSL_4.1.0.14", "4.1.0.14", true},
        {"DSL2_4.1.0.9", "4.1.0.9", true},
        // A package the catalogue does not know: its name, exactly.
        {"7.2", "7.2", true},
        {"MyBuild-3", "MyBuild-3", true},

        // More than the name, or the name inside another text.
        {rollback, "080902_REL9PB", false},
        {padded, "080902_REL9PB", false},
        {"USB_080902_REL9PB-rollback", "080902_REL9PB", false},
        {"USB_080902_REL9PB ", "080902_REL9PB", false},
        {" USB_080902_REL9PB", "080902_REL9PB", false},
        {"USB_080902_REL9PB (USB_080902_REL9)", "080902_REL9PB", false},
        {"Rel 7.2 (b3)", "7.2", false},
        {"V17.2", "7.2", false},
        {"USB_7.2", "7.2", false},
        // The package's name where the device shows its catalogue name.
        {"080902_REL9PB", "080902_REL9PB", false},
        // Another release, or a name that only begins the device's.
        {"USB_080902_REL9PB", "080902_REL9P", false},
        {"USB_080902_REL9", "080902_REL9K", false},
        {"ADSL_4.1.0.9", "4.1.0.14", false},
        {"ADSL_4.1.0.14", "4.1.0.9", false},
        {"ADSL_4.1.0.14", "4.1.0.1", false},
        // What may stand before a 4.1 release is one word of letters and digits.
        {"_4.1.0.14", "4.1.0.14", false},
        {"AD SL_4.1.0.14", "4.1.0.14", false},
        {"X_Y_4.1.0.14", "4.1.0.14", false},
        {"ADSL-4.1.0.14", "4.1.0.14", false},
        {"USB_080902_REL9PB", "080902_rel9pb", false},  // names are case-sensitive
        {"usb_080902_rel9pb", "080902_REL9PB", false},
        {"", "080902_REL9PB", false},
        {"USB_080902_REL9PB", "", false},
        {"", "", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DeviceRunsPackage(c.device, c.package), c.runs)
            << "device \"" << c.device << "\", package \"" << c.package << "\"";
    }
}

TEST_F(Versions, CompareVersionConfirmsTheChosenPackage) {
    enum class Then { Report, Removal, Error };
    struct Case {
        const char* device;
        const char* package;
        std::uint16_t path;
        Then then;
    };
    const Case cases[] = {
        {"USB_080902_REL9PB", "080902_REL9PB", 226, Then::Report},
        {"ADSL_4.1.0.14", "4.1.0.14", 230, Then::Report},
        // A package directory with more in its name than the release is still recognised.
        {"USB_080902_REL9K", "Telco_080902_REL9K", 205, Then::Report},
        {"7.2", "7.2", 221, Then::Report},
        // Paths that still remove a page file from the device.
        {"USB_080902_REL9PB", "080902_REL9PB", 208, Then::Removal},
        {"ADSL_4.1.0.14", "4.1.0.14", 209, Then::Removal},
        // The device does not run what was chosen.
        {"USB_080902_REL9PB", "080902_REL9P", 225, Then::Error},
        {"USB_080902_REL9", "080902_REL9K", 205, Then::Error},
        {"ADSL_4.1.0.14", "4.1.0.1", 230, Then::Error},
        {"ADSL_4.1.0.9", "4.1.0.14", 230, Then::Error},
        {"V17.2", "7.2", 230, Then::Error},
        {"Rel 7.2 (b3)", "7.2", 221, Then::Error},
        {"USB_080902_REL9_080902_REL9PB-rollback", "080902_REL9PB", 226, Then::Error},
        {"USB_080902_REL9PB", "", 226, Then::Error},
    };
    RunDialog([&](plat::Window dialog) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.device) + " / " + c.package);
            RunInProgress();
            PROC_PROF.FirmwareSent = 1;
            PROC_PROF.CompleteFirmwareVersion = c.device;
            PROC_PROF.UpgradeFirmwareVersion = c.package;
            PROC_PROF.UpgradeProcess = c.path;
            CompareVersion(dialog);

            const auto trace = Trace();
            const std::vector<std::string> head = {
                "CompareVersion",
                std::string("PROC_PROF.CompleteFirmwareVersion = ") + c.device,
                std::string("PROC_PROF.UpgradeFirmwareVersion = ") + c.package,
                "UpgradeProcess = " + std::to_string(c.path),
            };
            ASSERT_GE(trace.size(), head.size());
            EXPECT_EQ(std::vector<std::string>(trace.begin(), trace.begin() + 4), head);
            EXPECT_EQ(PROC_PROF.UpgradeVerified, c.then == Then::Error ? 0u : 1u);
            const bool reported = !LinesStarting(trace, "Upgrade Complete").empty();
            EXPECT_EQ(reported, c.then == Then::Report);
            switch (c.then) {
                case Then::Report:
                    ASSERT_EQ(answering_.boxes.size(), 1u);
                    EXPECT_EQ(answering_.boxes.front().text, "Upgrade Firmware Successfully !");
                    break;
                case Then::Removal:
                    // A new FTP connection is asked for; the run goes on (or that part reports).
                    EXPECT_TRUE(std::none_of(
                        answering_.boxes.begin(), answering_.boxes.end(),
                        [](const auto& b) { return b.text == "Upgrade Firmware Successfully !"; }));
                    break;
                case Then::Error:
                    ASSERT_EQ(answering_.boxes.size(), 1u);
                    EXPECT_EQ(answering_.boxes.front().text,
                              "Firmware version compare happen error !");
                    EXPECT_EQ(answering_.boxes.front().caption, "Error");
                    EXPECT_EQ(answering_.boxes.front().style.icon, BoxIcon::Error);
                    // The run has ended before the box is shown.
                    EXPECT_TRUE(answering_.upgradeEnabledWhenOpened.front());
                    EXPECT_EQ(PROC_PROF.Run_State, run_state::kIdle);
                    break;
            }
        }
    });
}

TEST_F(Versions, CompletionReport) {
    const std::string longCurrent(127, 'c');
    const std::string longPackage(127, 'p');
    struct Case {
        const char* name;
        std::uint32_t unknown;
        std::string current;
        std::string package;
        std::string line;
    };
    const Case cases[] = {
        {"versions known", 0, "80902_REL9P", "080902_REL9PB",
         "Upgrade firmware process :\r\n80902_REL9P --> 080902_REL9PB  Successfully"},
        {"version before unknown", 1, "80902_REL9P", "4.1.0.14",
         "Upgrade to 4.1.0.14  Successfully"},
        // Too long together: the current version gives way, the new one and the end stay.
        {"long texts", 0, longCurrent, longPackage,
         "Upgrade firmware process :\r\n" + std::string(299 - 28 - 4 - 142, 'c') + " --> " +
             longPackage + "  Successfully"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunDialog([&](plat::Window dialog) {
            RunInProgress();
            PROC_PROF.FirmwareSent = 1;
            PROC_PROF.UpgradeVerified = 1;
            PROC_PROF.VersionUnknown = c.unknown;
            PROC_PROF.CompleteFirmwareVersion = "USB_080902_REL9PB";
            PROC_PROF.CurrentFirmwareText = c.current;
            PROC_PROF.UpgradeFirmwareVersion = c.package;
            plat::ProgressSetRange(PROC_PROF.hProgressBar, 0, main_dlg::kProgressRangeOfRun);
            plat::ProgressSetPosition(PROC_PROF.hProgressBar, 40);
            plat::SetText(PROC_PROF.hStatusBox, "earlier line");
            ReportUpgradeComplete(dialog);

            ASSERT_EQ(answering_.boxes.size(), 1u);
            const auto& box = answering_.boxes.front();
            EXPECT_EQ(box.text, "Upgrade Firmware Successfully !");
            EXPECT_EQ(box.caption, "Successfully");
            EXPECT_EQ(box.style.icon, BoxIcon::Information);
            EXPECT_EQ(box.style.buttons, plat::BoxButtons::Ok);
            EXPECT_EQ(box.owner, dialog);
            // The box comes first, while the run still holds the dialog.
            EXPECT_EQ(answering_.statusWhenOpened.front(), "earlier line");
            EXPECT_FALSE(answering_.upgradeEnabledWhenOpened.front());
            EXPECT_LE(c.line.size(), 299u);
            EXPECT_EQ(StatusText(), "earlier line\r\n" + c.line);
            // Full while the box is shown, then given back by the run's end.
            EXPECT_EQ(answering_.progressWhenOpened.front(), main_dlg::kProgressRangeOfRun);
            EXPECT_EQ(plat::ProgressPosition(PROC_PROF.hProgressBar), 0);
            EXPECT_TRUE(plat::IsControlEnabled(PROC_PROF.hUpgradeButton));
            EXPECT_EQ(PROC_PROF.Run_State, run_state::kIdle);
            const auto trace = Trace();
            EXPECT_EQ(LinesStarting(trace, "Upgrade Complete").size(), 1u);
        });
    }
}

}  // namespace
