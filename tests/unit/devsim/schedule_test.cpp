// SPDX-License-Identifier: Apache-2.0
// The fault schedule's lines: what each names and does, and bad lines named by their number.

#include "devsim/schedule.h"

#include <gtest/gtest.h>

#include <climits>
#include <fstream>

#include "devsim/config.h"
#include "devsim/options.h"
#include "tests/support/temp_dir.h"

namespace {

using devsim::Act;
using devsim::ParseFaultLine;

struct GoodLine {
    const char* line;
    const char* kind;
    int first, last, boot;
    Act act;
    long number;
    const char* text;
};

TEST(ScheduleLine, NamesTheExchangeAndTheAction) {
    const GoodLine cases[] = {
        {"STOR:2 refuse", "STOR", 2, 2, -1, Act::kRefuse, 0, ""},
        {"  USER   reset  ", "USER", 1, 1, -1, Act::kReset, 0, ""},
        {"greeting:1+ silent", "greeting", 1, INT_MAX, -1, Act::kSilent, 0, ""},
        {"web:1-3 reset", "web", 1, 3, -1, Act::kReset, 0, ""},
        {"/doc/home.htm:1@1 delay 4000", "/doc/home.htm", 1, 1, 1, Act::kDelay, 4000, ""},
        {"ftp:2+ split 3", "ftp", 2, INT_MAX, -1, Act::kSplit, 3, ""},
        {"/doc/home.htm split 3 80", "/doc/home.htm", 1, 1, -1, Act::kSplit, 3, ""},
        {"greeting coalesce", "greeting", 1, 1, -1, Act::kCoalesce, 0, ""},
        {"STOR:1+ coalesce", "STOR", 1, INT_MAX, -1, Act::kCoalesce, 0, ""},
        {"PASS:1 reply 530 Login incorrect.", "PASS", 1, 1, -1, Act::kReply, 0,
         "530 Login incorrect."},
        {"/doc/home.htm:2 reply 500 Internal Server Error", "/doc/home.htm", 2, 2, -1, Act::kReply,
         0, "500 Internal Server Error"},
        {"STOR:1 opening-first", "STOR", 1, 1, -1, Act::kOpeningFirst, 0, ""},
        {"data:2 cut 1420", "data", 2, 2, -1, Act::kCutData, 1420, ""},
        {"reboot:1 takes 2.5", "reboot", 1, 1, -1, Act::kTakes, 2500, ""},
        {"reboot:2 never", "reboot", 2, 2, -1, Act::kNever, 0, ""},
        {"reboot old", "reboot", 1, 1, -1, Act::kOld, 0, ""},
        {"reboot:1 version USB_080902_REL9K", "reboot", 1, 1, -1, Act::kVersion, 0,
         "USB_080902_REL9K"},
        {"CWD:4 break drop\r", "CWD", 4, 4, -1, Act::kBreak, 0, "drop"},
        // The web answer's own faults: a length that overstates it, a trickle, a flood.
        {"/doc/home.htm:1@1 overstate 400", "/doc/home.htm", 1, 1, 1, Act::kOverstate, 400, ""},
        {"/doc/home.htm:1+ trickle 64", "/doc/home.htm", 1, INT_MAX, -1, Act::kTrickle, 64, ""},
        {"web:2 trickle 100 250", "web", 2, 2, -1, Act::kTrickle, 100, ""},
        {"/doc/home.htm flood", "/doc/home.htm", 1, 1, -1, Act::kFlood, 0, ""},
        {"STOR:1 flood", "STOR", 1, 1, -1, Act::kFlood, 0, ""},
        {"data:2 flood 150-still busy", "data", 2, 2, -1, Act::kFlood, 0, "150-still busy"},
        {"USER flood x", "USER", 1, 1, -1, Act::kFlood, 0, "x"},
        {"QUIT:1+ no-line-end", "QUIT", 1, INT_MAX, -1, Act::kNoLineEnd, 0, ""},
        {"greeting no-line-end", "greeting", 1, 1, -1, Act::kNoLineEnd, 0, ""},
        {"STOR:2 no-data", "STOR", 2, 2, -1, Act::kNoData, 0, ""},
    };
    for (const GoodLine& c : cases) {
        std::string error;
        const auto fault = ParseFaultLine(c.line, error);
        ASSERT_TRUE(fault.has_value()) << c.line << ": " << error;
        EXPECT_EQ(error, "");
        EXPECT_EQ(fault->kind, c.kind) << c.line;
        EXPECT_EQ(fault->first, c.first) << c.line;
        EXPECT_EQ(fault->last, c.last) << c.line;
        EXPECT_EQ(fault->boot, c.boot) << c.line;
        EXPECT_EQ(fault->act, c.act) << c.line;
        EXPECT_EQ(fault->number, c.number) << c.line;
        EXPECT_EQ(fault->text, c.text) << c.line;
    }
    // A trickle's own pause, and the entry as the journal names it.
    std::string error;
    const auto trickle = ParseFaultLine("web:2 trickle 100 250", error);
    ASSERT_TRUE(trickle.has_value()) << error;
    EXPECT_EQ(trickle->pause, 250);
    EXPECT_EQ(devsim::FaultLineText(*trickle), "web:2 trickle 100 250");
}

TEST(ScheduleLine, BadLinesSayWhatIsWrong) {
    const std::pair<const char*, const char*> cases[] = {
        {"STOR:2", "no action after 'STOR:2'"},
        {"STOR:2 explode", "unknown action 'explode'"},
        {"stor:2 refuse", "unknown kind 'stor'"},
        {"STOR:0 refuse", "bad count '0'"},
        {"STOR:3-2 refuse", "bad count '3-2'"},
        {"STOR:x refuse", "bad count 'x'"},
        {"/doc/home.htm:1@x silent", "the boot after '@'"},
        {"USER:1 delay", "the action delay needs milliseconds"},
        {"USER:1 delay -5", "the action delay needs milliseconds"},
        {"data:1 cut 0", "the action cut needs a byte count"},
        {"data:1 cut 10 20", "the action cut needs a byte count"},
        {"USER:1 split 3 x", "the action split takes a byte count and, optionally, milliseconds"},
        {"USER:1 refuse now", "the action refuse takes no argument"},
        {"USER:1 reply", "the action reply needs a text"},
        {"USER:1 coalesce", "the action coalesce does not apply to USER"},
        {"STOR:1 takes 3", "the action takes does not apply to STOR"},
        {"reboot:1 refuse", "the action refuse does not apply to reboot"},
        {"reboot:1 takes soon", "the action takes needs seconds"},
        {"reboot:1 version A\"B", "double quotes"},
        {"USER:1 break loudly", "break needs refuse, silent or drop"},
        {"USER:1 overstate 10", "the action overstate does not apply to USER"},
        {"data:1 trickle 10", "the action trickle does not apply to data"},
        {"reboot:1 flood", "the action flood does not apply to reboot"},
        {"web:1 overstate 0", "the action overstate needs a byte count"},
        {"web:1 trickle 10 x",
         "the action trickle takes a byte count and, optionally, milliseconds"},
        {"web:1 flood 3", "the action flood takes no argument"},
        {"data:1 no-line-end", "the action no-line-end does not apply to data"},
        {"web no-line-end", "the action no-line-end does not apply to web"},
        {"QUIT no-line-end now", "the action no-line-end takes no argument"},
        {"USER:1 no-data", "the action no-data does not apply to USER"},
        {"data:1 no-data", "the action no-data does not apply to data"},
    };
    for (const auto& [line, message] : cases) {
        std::string error;
        EXPECT_FALSE(ParseFaultLine(line, error).has_value()) << line;
        EXPECT_NE(error.find(message), std::string::npos) << line << " gave: " << error;
    }
}

TEST(Schedule, CommentsAndBlankLinesAreSkippedAndTheBadLineIsNamed) {
    std::vector<devsim::ScheduledFault> faults;
    std::string error;
    ASSERT_TRUE(devsim::ParseSchedule(
        "# two faults\n\nSTOR:2 refuse\n  # indented\nreboot:1 never\n", faults, error))
        << error;
    ASSERT_EQ(faults.size(), 2u);
    EXPECT_EQ(faults[0].line, 3);
    EXPECT_EQ(faults[1].line, 5);
    EXPECT_EQ(devsim::FaultLineText(faults[0]), "STOR:2 refuse");

    // The device's own FTP modes read back as they were written.
    for (const char* line :
         {"STOR:1 flood", "data:1+ flood 150-busy", "QUIT:1 no-line-end", "STOR:1-2 no-data"}) {
        faults.clear();
        ASSERT_TRUE(devsim::ParseSchedule(line, faults, error)) << error;
        EXPECT_EQ(devsim::FaultLineText(faults.at(0)), line);
    }

    faults.clear();
    EXPECT_FALSE(devsim::ParseSchedule("STOR:2 refuse\n\nPASS:1 hang\n", faults, error));
    EXPECT_EQ(error, "line 3: unknown action 'hang'");
}

TEST(Schedule, TheCommandLineReadsTheFileAndNamesItsBadLine) {
    testsupport::TempDir dir;
    const auto good = dir.path() / "good.txt";
    const auto bad = dir.path() / "bad.txt";
    std::ofstream(good) << "greeting:2 reset\ndata:1 cut 100\n";
    std::ofstream(bad) << "greeting:2 reset\nUSER:1 delay soon\n";
    const std::vector<std::string> base = {"--address", "127.0.0.1", "--storage", "/var/tmp/d"};

    auto args = base;
    args.insert(args.end(), {"--faults", good.string()});
    const auto line = devsim::ParseCommandLine(args);
    EXPECT_EQ(line.error, "");
    ASSERT_EQ(line.config.schedule.size(), 2u);
    EXPECT_EQ(line.config.schedule[1].act, Act::kCutData);

    args = base;
    args.push_back("--faults=" + bad.string());
    EXPECT_EQ(devsim::ParseCommandLine(args).error,
              "fault schedule " + bad.string() + ", line 2: the action delay needs milliseconds");

    args = base;
    args.push_back("--faults=" + (dir.path() / "missing.txt").string());
    EXPECT_NE(devsim::ParseCommandLine(args).error.find("cannot read the fault schedule"),
              std::string::npos);
}

// The switches are entries of the same schedule.
TEST(Schedule, SwitchesBecomeEntries) {
    devsim::Config config;
    config.faults.refuseWebConnections = 2;
    config.faults.refuseStore = true;
    config.faults.splitReplies = 5;
    config.faults.faultAt = {"STOR", 2, devsim::FaultAction::kSilent};
    config.versionAfterReboot = "USB_080902_REL9";
    std::vector<std::string> lines;
    for (const auto& fault : devsim::SwitchesAsSchedule(config)) {
        lines.push_back(devsim::FaultLineText(fault));
    }
    EXPECT_EQ(lines,
              (std::vector<std::string>{"STOR:2 break silent", "web:1-2 reset",
                                        "STOR:1+ reply 550 {arg}: Permission denied.",
                                        "ftp:1+ split 5", "reboot:1+ version USB_080902_REL9"}));
}

}  // namespace
