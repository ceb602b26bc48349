// SPDX-License-Identifier: Apache-2.0
// The launcher's options as people type them, and the result it reads from what a run showed.
#include "frontend/posix/launcher.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "frontend/posix/outcome.h"
#include "frontend/posix/run_record.h"
#include "shared/catalogue.h"
#include "shared/profile.h"
#include "tests/support/platform_harness.h"

namespace {

using plat::posix::Assume;
using plat::posix::ExitStatus;
using plat::posix::LauncherOptions;
using plat::posix::Outcome;

TEST(LauncherOptions, EachValueTakesEitherSpellingAndFlagsStandAlone) {
    struct Case {
        std::vector<std::string> args;
        bool (*check)(const LauncherOptions&);
    };
    const Case cases[] = {
        {{"--ui", "tui"}, [](const LauncherOptions& o) { return o.ui == "tui"; }},
        {{"--ui=tui"}, [](const LauncherOptions& o) { return o.ui == "tui"; }},
        {{"--operator", "ops.txt", "--drive-c", "/tmp/c"},
         [](const LauncherOptions& o) {
             return o.operatorScript == "ops.txt" && o.driveC == "/tmp/c";
         }},
        {{"--operator-timeout", "5"},
         [](const LauncherOptions& o) { return o.operatorTimeout == std::chrono::seconds(5); }},
        {{"--exit-status", "result"},
         [](const LauncherOptions& o) { return o.exitStatus == ExitStatus::Result; }},
        {{"--exit-status=tool"},
         [](const LauncherOptions& o) { return o.exitStatus == ExitStatus::Tool; }},
        {{"--assume=no"}, [](const LauncherOptions& o) { return o.assume == Assume::No; }},
        {{"--assume", "yes"}, [](const LauncherOptions& o) { return o.assume == Assume::Yes; }},
        {{"--adapter", "eth1"}, [](const LauncherOptions& o) { return o.adapter == "eth1"; }},
        {{"--report=run.json"},
         [](const LauncherOptions& o) { return o.reportFile == "run.json"; }},
        {{"--list-adapters"}, [](const LauncherOptions& o) { return o.listAdapters; }},
        {{"--history"}, [](const LauncherOptions& o) { return o.history; }},
        {{"--version"}, [](const LauncherOptions& o) { return o.version; }},
        {{"-V"}, [](const LauncherOptions& o) { return o.version; }},
        {{"--help"}, [](const LauncherOptions& o) { return o.help; }},
        {{"--os-version", "4.10.9x"},
         [](const LauncherOptions& o) { return o.osVersion && !o.osVersion->ntFamily; }},
        // A value may itself contain '=' and blanks.
        {{"--registry", "dir with blanks/a=b.reg"},
         [](const LauncherOptions& o) { return o.registryFile == "dir with blanks/a=b.reg"; }},
    };
    for (const Case& c : cases) {
        LauncherOptions o;
        std::string error;
        ASSERT_TRUE(plat::posix::ParseLauncherOptions(c.args, o, error))
            << c.args[0] << ": " << error;
        EXPECT_TRUE(c.check(o)) << c.args[0];
    }
}

TEST(LauncherOptions, MistakesAreRefusedWithTheOptionNamed) {
    struct Case {
        std::vector<std::string> args;
        const char* said;
    };
    const Case cases[] = {
        {{"--ui"}, "'--ui' needs a value"},
        // The next word is an option, not the value that was forgotten.
        {{"--operator", "--ui=tui"}, "'--operator' needs a value"},
        {{"--history=yes"}, "'--history' takes no value"},
        {{"--version=2"}, "'--version' takes no value"},
        {{"--exit-status", "strict"}, "--exit-status"},
        {{"--assume=maybe"}, "--assume"},
        {{"--adapter="}, "--adapter"},
        {{"--operator-timeout", "0"}, "bad --operator-timeout '0'"},
        {{"--verbose"}, "'--verbose'"},
        {{"file"}, "'file'"},
    };
    for (const Case& c : cases) {
        LauncherOptions o;
        std::string error;
        EXPECT_FALSE(plat::posix::ParseLauncherOptions(c.args, o, error)) << c.args[0];
        EXPECT_NE(error.find(c.said), std::string::npos) << error;
    }
}

TEST(LauncherUsage, ListsTheActionsAndEveryResultCode) {
    const std::string usage = plat::posix::LauncherUsage();
    for (const char* part : {"--name VALUE", "press NAME|ID", "answer OK|Yes|No|Cancel",
                             "password TEXT", "wait idle", "--exit-status=tool", "128+N"}) {
        EXPECT_NE(usage.find(part), std::string::npos) << part;
    }
    for (const auto& info : plat::posix::Outcomes())
        EXPECT_NE(usage.find(std::string(info.name) + ":"), std::string::npos) << info.name;
}

TEST(Outcome, EachCodeIsItsOwn) {
    const auto& table = plat::posix::Outcomes();
    for (std::size_t i = 0; i < table.size(); ++i) {
        for (std::size_t k = i + 1; k < table.size(); ++k)
            EXPECT_NE(table[i].code, table[k].code) << table[i].name << " " << table[k].name;
        if (table[i].outcome != Outcome::Confirmed) {
            EXPECT_STRNE(table[i].hint, "") << table[i].name;
        }
    }
}

// What the tool's boxes and status lines show, the catalogue's fields and the fixed texts, tells
// the outcome: each field or text against the result it gives.
constexpr int kNoField = -1;

struct Shown {
    int field;          // a catalogue field, in the language of the run; kNoField: `fixed`
    const char* fixed;  // a fixed text
    const char* tail;   // what the tool adds to it
    std::string Text() const {
        return std::string(field != kNoField ? CatalogueText(field) : fixed) + tail;
    }
};

constexpr Shown F(int field, const char* tail = "") {
    return {field, nullptr, tail};
}
constexpr Shown T(const char* fixed, const char* tail = "") {
    return {kNoField, fixed, tail};
}

TEST(Outcome, TheToolsMessagesTellIt) {
    struct Case {
        Shown shown;
        bool box;
        std::optional<Outcome> outcome;
    };
    const Case cases[] = {
        {F(msg::kUpgradeSucceeded), true, Outcome::Confirmed},
        {F(msg::kSameVersion), true, Outcome::SameVersion},
        {F(msg::kUnsupported, " Firmware0809"), true, Outcome::NoUpgradePath},
        {F(msg::kNoUpgradeVersion), true, Outcome::NoUpgradePath},
        {F(msg::kDeviceIdentity), true, Outcome::WrongDevice},
        {F(msg::kInvalidPassword), true, Outcome::LoginRefused},
        {T(fixed_msg::kFirmwareNotFound), true, Outcome::PackageError},
        {T(fixed_msg::kNoArchive), true, Outcome::PackageError},
        {T(fixed_msg::kNoExtractor), true, Outcome::PackageError},
        {T(fixed_msg::kNoProcess), true, Outcome::PackageError},
        {F(msg::kCannotOpenIni), true, Outcome::PackageError},
        {F(msg::kUpgradeError), true, Outcome::TransferError},
        {F(msg::kWinsockInit), true, Outcome::TransferError},
        {T(fixed_msg::kDataSocketInit), true, Outcome::TransferError},
        {F(msg::kNoResponse), true, Outcome::NotConfirmed},
        {F(msg::kCompareError), true, Outcome::NotConfirmed},
        // Boxes that end no run: address checks, the question, the prompt's complaint, the log.
        {F(msg::kSameAddress), true, std::nullopt},
        {F(msg::kInvalidValue, "255 !"), true, std::nullopt},
        {F(msg::kContinueUnknown), true, std::nullopt},
        {T("Password should be at least 8 characters ! Please re-input password !"), true,
         std::nullopt},
        {T("can not create upgrade log file"), true, std::nullopt},
        // Status lines.
        {T(fixed_msg::kUpgradeFailed, " (4)"), false, Outcome::TransferError},
        {T(fixed_msg::kCannotWriteFlash, " (5)."), false, Outcome::TransferError},
        {T(fixed_msg::kSocketError, " (9) !!"), false, Outcome::TransferError},
        {T(fixed_msg::kIspDirectoryLead, "..\\x leads out of the firmware package !!"), false,
         Outcome::PackageError},
        {T(fixed_msg::kNoArchive), false, Outcome::PackageError},
        {T(fixed_msg::kFirmwareNotFound), false, Outcome::PackageError},
        {T(fixed_msg::kCannotGetVersion), false, Outcome::NoUpgradePath},
        {T(fixed_msg::kCannotSendPacket), false, Outcome::TransferError},
        {F(msg::kUpgradeError), false, Outcome::TransferError},
        {T(fixed_msg::kCatchingFirmware), false, std::nullopt},
        {T(fixed_msg::kCurrentVersion, "80902_REL9"), false, std::nullopt},
        {T(fixed_msg::kUpgradeCompleted), false, std::nullopt},
        {F(msg::kSuccessfully, "080902_REL9 --> 080902_REL9PB  "), false, std::nullopt},
    };
    for (const Case& c : cases) {
        const std::string text = c.shown.Text();
        const auto got =
            c.box ? plat::posix::OutcomeOfBox("", text) : plat::posix::OutcomeOfStatusLine(text);
        EXPECT_EQ(got, c.outcome) << text;
    }
    // Every error line of the FTP exchange and its connections tells a transfer error.
    for (const char* line :
         {fixed_msg::kCheckAdapter, fixed_msg::kFtpUser, fixed_msg::kFtpPass, fixed_msg::kFtpType,
          fixed_msg::kFtpPort, fixed_msg::kFtpStor, fixed_msg::kCannotStartSockets,
          fixed_msg::kCannotBindSocket, fixed_msg::kCannotConnectSocket,
          fixed_msg::kCannotListenSocket, fixed_msg::kCannotReceivePacket}) {
        EXPECT_EQ(plat::posix::OutcomeOfStatusLine(line), Outcome::TransferError) << line;
    }
}

// A language whose block lacks a text shows an empty box: it tells nothing, and certainly not the
// first rule's success.
TEST(Outcome, AnEmptyTextTellsNothing) {
    PROC_PROF.LanguageIndex = kLanguageTraditionalChinese;
    for (int field : {msg::kUpgradeSucceeded, msg::kSameVersion, msg::kInvalidPassword}) {
        EXPECT_EQ(plat::posix::OutcomeOfBox("", CatalogueText(field)), std::nullopt) << field;
    }
    ResetLanguageToEnglish();
    EXPECT_EQ(plat::posix::OutcomeOfBox("", ""), std::nullopt);
    EXPECT_EQ(plat::posix::OutcomeOfStatusLine(""), std::nullopt);
}

// The recorder follows the runs of one program start: each run begins with the Upgrade press's
// first line, its first telling message decides it, and the last run's outcome is the result.
TEST(RunRecorder, TheLastRunDecidesAndItsFirstTellingMessage) {
    const std::string kVersionLine = std::string(fixed_msg::kCurrentVersion) + "80902_REL9";
    plat::posix::DeviceStage stage = plat::posix::DeviceStage::NoRun;
    plat::posix::RunRecorder r([&] { return stage; });
    EXPECT_EQ(r.Final(), Outcome::NoRun);
    // A box before any run (an address check) decides nothing.
    r.Box("Error", CatalogueText(msg::kSameAddress));
    EXPECT_EQ(r.Final(), Outcome::NoRun);

    r.Status("", fixed_msg::kCatchingFirmware);
    r.Status(fixed_msg::kCatchingFirmware, kVersionLine);
    r.Box("Password Error", CatalogueText(msg::kInvalidPassword));
    EXPECT_EQ(r.Final(), Outcome::LoginRefused);

    // The next run, in the new main dialog: an FTP error line, then its box; the line decided.
    r.Status("old", fixed_msg::kCatchingFirmware);
    EXPECT_EQ(r.Runs(), 2);
    stage = plat::posix::DeviceStage::Storing;
    r.Status(fixed_msg::kCatchingFirmware,
             std::string(fixed_msg::kCatchingFirmware) + "\r\n \r\n" + fixed_msg::kFtpStor);
    r.Box("Error", CatalogueText(msg::kUpgradeError));
    EXPECT_EQ(r.Final(), Outcome::TransferError);
    EXPECT_EQ(r.DecidingMessage(), fixed_msg::kFtpStor);
    EXPECT_EQ(r.LastStatusLines(1), std::vector<std::string>{fixed_msg::kFtpStor});

    // A third run that stored its firmware and ended with nothing said is not confirmed.
    r.Status("x", fixed_msg::kCatchingFirmware);
    stage = plat::posix::DeviceStage::Stored;
    r.NoteStage();
    stage = plat::posix::DeviceStage::NoRun;
    r.NoteStage();
    EXPECT_EQ(r.Final(), Outcome::NotConfirmed);

    // And one that succeeded.
    r.Status("x", fixed_msg::kCatchingFirmware);
    r.Status(fixed_msg::kCatchingFirmware, kVersionLine);
    r.Box("Successfully", CatalogueText(msg::kUpgradeSucceeded));
    EXPECT_EQ(r.Final(), Outcome::Confirmed);
    EXPECT_EQ(r.VersionShownBefore(), "80902_REL9");
}

// What the device answers once the firmware is stored decides the run against that stage: a
// refused login or a foreign address no longer tells a device left as it was, and a failed
// removal pass after the new version was confirmed leaves the upgrade confirmed, with a note.
TEST(RunRecorder, AnswersAfterTheStoreAreReadAgainstIt) {
    using plat::posix::DeviceStage;
    const char* kLogin = CatalogueText(msg::kInvalidPassword);
    const char* kMac = CatalogueText(msg::kDeviceIdentity);
    struct Case {
        const char* name;
        DeviceStage stage;  // where the run stands when the device answers
        bool box;
        const char* message;
        bool pageWhole;
        Outcome outcome;
        int code;
        const char* stageName;
        const char* hint;  // a part of the hint; nullptr: the outcome table's own
        bool note;
    };
    const Case cases[] = {
        {"401 after the store", DeviceStage::Stored, true, kLogin, true, Outcome::NotConfirmed, 16,
         "stored", "after its restart it refused the web login", false},
        {"foreign MAC after the store", DeviceStage::Stored, true, kMac, true,
         Outcome::NotConfirmed, 16, "stored", "its page showed a MAC address without the maker's",
         false},
        {"silence after the store", DeviceStage::Stored, true, CatalogueText(msg::kNoResponse),
         true, Outcome::NotConfirmed, 16, "stored", nullptr, false},
        {"old version after the store", DeviceStage::Stored, true,
         CatalogueText(msg::kCompareError), true, Outcome::NotConfirmed, 16, "stored", nullptr,
         false},
        // Both end after the FTP sockets are closed: the tool is idle when they show.
        {"new version", DeviceStage::ConfirmedBefore, true, CatalogueText(msg::kUpgradeSucceeded),
         true, Outcome::Confirmed, 0, "confirmed", nullptr, false},
        {"removal pass refused", DeviceStage::ConfirmedBefore, false, fixed_msg::kCheckAdapter,
         true, Outcome::Confirmed, 0, "confirmed", nullptr, true},
        {"page read in part after the store", DeviceStage::Stored, true, kMac, false,
         Outcome::NotConfirmed, 16, "stored", "its status page was not read whole", false},
        // Before the store the answers keep their own outcomes, but for a page read in part.
        {"401 before the store", DeviceStage::BeforeFirmware, true, kLogin, true,
         Outcome::LoginRefused, 13, "before-firmware", nullptr, false},
        {"foreign MAC before the store", DeviceStage::BeforeFirmware, true, kMac, true,
         Outcome::WrongDevice, 12, "before-firmware", nullptr, false},
        {"page read in part before the store", DeviceStage::BeforeFirmware, true, kMac, false,
         Outcome::TransferError, 15, "before-firmware", "the device's web page", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeviceStage stage = DeviceStage::NoRun;
        bool whole = true;
        plat::posix::RunRecorder r([&] { return stage; }, [&] { return whole; });
        r.Status("", fixed_msg::kCatchingFirmware);
        stage = DeviceStage::BeforeFirmware;
        r.NoteStage();
        stage = c.stage;
        whole = c.pageWhole;
        if (c.box) {
            r.Box("", c.message);
        } else {
            r.Status(fixed_msg::kCatchingFirmware,
                     std::string(fixed_msg::kCatchingFirmware) + "\r\n \r\n" + c.message);
        }
        // The run ends: the tool is idle again.
        stage = DeviceStage::NoRun;
        r.NoteStage();
        EXPECT_EQ(r.Final(), c.outcome);
        EXPECT_EQ(plat::posix::InfoOf(r.Final()).code, c.code);
        EXPECT_STREQ(plat::posix::StageName(r.Furthest()), c.stageName);
        const std::string hint = r.Hint(r.Final());
        if (c.hint != nullptr) {
            EXPECT_NE(hint.find(c.hint), std::string::npos) << hint;
        } else {
            EXPECT_EQ(hint, plat::posix::InfoOf(r.Final()).hint);
        }
        if (c.outcome == Outcome::TransferError) {
            // Not the meaning of a failed connection or command, nor of a foreign device.
            EXPECT_NE(r.Meaning(r.Final()).find("not read whole"), std::string::npos);
        }
        const std::string note = r.TakeNote();
        EXPECT_EQ(!note.empty(), c.note) << note;
        if (c.note) {
            EXPECT_NE(note.find("runs the new firmware"), std::string::npos);
            EXPECT_NE(note.find(c.message), std::string::npos);
            EXPECT_EQ(r.TakeNote(), "");
        }
    }
}

// A program whose last run stored its firmware unconfirmed is idle, and says so when it ends.
TEST(DeviceStage, AfterAStoredRunTheToolIsIdleButTheStageKnowsIt) {
    using plat::posix::DeviceStage;
    EXPECT_FALSE(plat::posix::RunActive(DeviceStage::NoRun));
    EXPECT_FALSE(plat::posix::RunActive(DeviceStage::StoredBefore));
    EXPECT_FALSE(plat::posix::RunActive(DeviceStage::ConfirmedBefore));
    EXPECT_TRUE(plat::posix::RunActive(DeviceStage::BeforeFirmware));
    const std::string said = plat::posix::DescribeStage(DeviceStage::StoredBefore);
    EXPECT_NE(said.find("stored the firmware"), std::string::npos);
    EXPECT_NE(said.find("no upgrade run was active"), std::string::npos);
}

TEST(RunRecord, IsOneLineOfJsonWithOutsideTextShownSafely) {
    plat::posix::RunRecord r;
    r.deviceMac = "00:11:22:33:44:55";
    r.versionBefore = "USB_080902_REL9\x1b]0;owned\x07";
    r.versionAfter = "";
    r.outcome = "confirmed";
    r.statusLines = {"line one", "bad \xff byte"};
    const std::string line = plat::posix::RecordJson(r);
    EXPECT_EQ(line.find('\n'), std::string::npos);
    const auto j = nlohmann::json::parse(line);
    EXPECT_EQ(j["device"]["mac"], "00:11:22:33:44:55");
    EXPECT_EQ(j["version_before"], "USB_080902_REL9?]0;owned?");
    EXPECT_TRUE(j["version_after"].is_null());
    EXPECT_TRUE(j["upgrade_path"].is_null());
    EXPECT_EQ(j["status"].size(), 2u);
}

// The kept copy of a trace log (it holds the device's status page) is the user's alone, like the
// history, whatever mode the log itself has.
TEST(RunRecord, KeptTraceLogIsReadableByTheUserAlone) {
    contract::TempDir dir;
    const std::string log = dir / "UpgradeLog.txt";
    contract::WriteText(log, "Upgrade: status page\n");
    ASSERT_EQ(::chmod(log.c_str(), 0644), 0);
    const mode_t before = ::umask(022);
    const std::string kept =
        plat::posix::KeepTraceLog(log, dir / "state", std::chrono::system_clock::now());
    ::umask(before);
    ASSERT_FALSE(kept.empty());
    EXPECT_EQ(contract::ReadText(kept), "Upgrade: status page\n");
    struct stat st {};
    ASSERT_EQ(::stat(kept.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(
        plat::posix::KeepTraceLog(dir / "missing", dir / "state", std::chrono::system_clock::now()),
        "");
}

// Every record that can be read is listed, with "-" for a field of the wrong kind; every line
// that is no record is named on the error stream.
TEST(RunRecord, HistoryListsWhatItCanReadAndNamesTheRest) {
    contract::TempDir dir;
    contract::WriteText(
        plat::posix::HistoryFile(dir.path()),
        "{\"start\":\"S1\",\"outcome\":\"confirmed\",\"outcome_code\":0,"
        "\"device\":{\"address\":\"192.168.1.254\",\"mac\":\"M\"}}\n"
        "{\"start\":\"S2\",\"outcome\":\"no-run\",\"outcome_code\":null}\n"
        "{\"start\":\"S3\",\"outcome\":\"no-run\",\"outcome_code\":\"17\",\"device\":\"x\"}\n"
        "{\"start\":\"S4\",\"outc\n"
        "[1,2]\n"
        "{\"start\":5,\"outcome\":\"interrupted\",\"outcome_code\":130}\n");
    char* outText = nullptr;
    std::size_t outSize = 0;
    char* errText = nullptr;
    std::size_t errSize = 0;
    std::FILE* out = ::open_memstream(&outText, &outSize);
    std::FILE* err = ::open_memstream(&errText, &errSize);
    ASSERT_NE(out, nullptr);
    ASSERT_NE(err, nullptr);
    const int listed = plat::posix::PrintHistory(out, err, dir.path());
    std::fclose(out);
    std::fclose(err);
    const std::string shown(outText, outSize);
    const std::string named(errText, errSize);
    std::free(outText);
    std::free(errText);
    EXPECT_EQ(listed, 4);
    EXPECT_EQ(shown,
              "S1  confirmed (0)  device 192.168.1.254 M  - -> -  log -\n"
              "S2  no-run (-)  device - -  - -> -  log -\n"
              "S3  no-run (-)  device - -  - -> -  log -\n"
              "-  interrupted (130)  device - -  - -> -  log -\n");
    const std::string file = plat::posix::HistoryFile(dir.path());
    EXPECT_EQ(named, "flashmoor: " + file + ": line 4 is not a record; passed over\n" +
                         "flashmoor: " + file + ": line 5 is not a record; passed over\n");
}

}  // namespace
