// SPDX-License-Identifier: Apache-2.0
// The main dialog: initialisation, the address fields, the Upgrade press, the status box and
// the timers of the run's start, all driven through the dialog model. Timer expiries are sent
// as messages; no test waits for a real period.
#include "app/main_dialog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/run_end.h"
#include "shared/status_box.h"
#include "tests/support/app_support.h"

namespace {

using apptest::AppTest;
using apptest::WaitFor;
namespace fs = std::filesystem;

plat::Window ProgressBarOf(plat::Window dialog) {
    for (plat::Window c : plat::posix::ControlsOf(dialog)) {
        if (c->controlKind == plat::ControlKind::Progress) {
            return c;
        }
    }
    return nullptr;
}

void SendTimer(plat::Window dialog, unsigned id, int times = 1) {
    for (int i = 0; i < times; ++i) {
        plat::SendToWindow(dialog, plat::kMsgTimer, id, 0);
    }
}

std::string StatusText() {
    return plat::GetText(PROC_PROF.hStatusBox, kStatusTextSize + 100);
}

class MainDialog : public AppTest {
  protected:
    // A package at rest whose extractor unpacks nothing and ends only when the test lets it
    // (or after ten seconds), so that the run waits for the package meanwhile.
    void PutWaitingPackage() {
        testsupport::WriteFile(home_ / "files", "archive");
        apptest::WriteProgram(
            home_ / "e5",
            "#!/bin/sh\n"
            "i=0\n"
            "while [ ! -e go ] && [ $i -lt 200 ]; do sleep 0.05; i=$((i+1)); done\n");
    }
    void LetExtractorEnd() { testsupport::WriteFile(home_ / "go", ""); }
};

TEST_F(MainDialog, InitialisationShowsTheRecord) {
    SetParts(PROC_PROF.PCIPOctets, {"10", "0", "0", "5"});
    SetParts(PROC_PROF.DEVICEIPOctets, {"192", "168", "1", "254"});
    RunMainDialog([&](plat::Window dialog) {
        const std::vector<std::pair<int, std::string>> fields = {
            {1172, "192"},
            {1258, "168"},
            {1194, "1"},
            {1253, "5"},
            {1132, "192"},
            {1133, "168"},
            {1134, "1"},
            {1135, "254"},
            {1251, "10.0.0.5"},
            {1252, "192.168.1.254"},
            {1225, "Upgrade Firmware Status"},
            {8, "EXIT"},
            {1235, "Upgrade"},
        };
        for (const auto& [id, text] : fields) {
            EXPECT_EQ(plat::GetControlText(dialog, id, 64), text) << id;
        }
        const std::vector<std::string> pc = {"192", "168", "1", "5"};
        for (std::size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(PROC_PROF.PCIPOctets[i], pc[i]);
            EXPECT_EQ(PROC_PROF.hPcOctetFields[i]->textLimit, 3);
            EXPECT_EQ(PROC_PROF.hDevOctetFields[i]->textLimit, 3);
        }
        for (int id : {1251, 1252, 1160, 1248}) {
            EXPECT_FALSE(plat::IsControlVisible(plat::ControlOf(dialog, id))) << id;
        }
        for (int id : {1172, 1258, 1194}) {
            EXPECT_FALSE(plat::IsControlEnabled(plat::ControlOf(dialog, id))) << id;
        }
        EXPECT_EQ(dialog->text, "Flashmoor V1.02u");
        EXPECT_EQ(dialog->iconId, 102);
        EXPECT_EQ(PROC_PROF.hMainWnd, dialog);

        // The bar lies along the bottom edge, as high as a scroll bar arrow.
        plat::Window bar = ProgressBarOf(dialog);
        ASSERT_NE(bar, nullptr);
        EXPECT_EQ(PROC_PROF.hProgressBar, bar);
        const plat::Rect client = plat::ClientRect(dialog);
        EXPECT_EQ(bar->rect.left, client.left);
        EXPECT_EQ(bar->rect.right, client.right);
        EXPECT_EQ(bar->rect.bottom, client.bottom);
        EXPECT_EQ(bar->rect.bottom - bar->rect.top, plat::ScrollArrowHeight());
        EXPECT_NE(bar->style & plat::kStyleSmooth, 0u);
        EXPECT_EQ(bar->progressLow, 0);
        EXPECT_EQ(bar->progressHigh, 120);
        EXPECT_EQ(bar->progressStep, 1);
    });
    EXPECT_TRUE(Traced("PROC_PROF.PCIP = 10.0.0.5 in Init_ConnectSocket"));
    EXPECT_TRUE(Traced("PROC_PROF.DEVICEIP = 192.168.1.254 in Init_ConnectSocket"));
}

TEST_F(MainDialog, AddressFieldsMirrorTheDeviceNetwork) {
    struct Case {
        int field;
        const char* typed;
        std::vector<std::string> pc, device;  // the record afterwards
        std::vector<std::string> pcFields;    // 1172, 1258, 1194, 1253 afterwards
    };
    const Case cases[] = {
        {1133, "10", {"192", "10", "1", "11"}, {"192", "10", "1", "254"}, {"192", "10", "1", "11"}},
        {1132,
         "172",
         {"172", "168", "1", "11"},
         {"172", "168", "1", "254"},
         {"172", "168", "1", "11"}},
        {1134, "", {"192", "168", "", "11"}, {"192", "168", "", "254"}, {"192", "168", "", "11"}},
        {1135,
         "99",
         {"192", "168", "1", "11"},
         {"192", "168", "1", "99"},
         {"192", "168", "1", "11"}},
        {1253,
         "77",
         {"192", "168", "1", "77"},
         {"192", "168", "1", "254"},
         {"192", "168", "1", "77"}},
        {1135,
         "1234",
         {"192", "168", "1", "11"},
         {"192", "168", "1", "123"},
         {"192", "168", "1", "11"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.field) + " <- " + c.typed);
        SetParts(PROC_PROF.PCIPOctets, {"192", "168", "1", "11"});
        SetParts(PROC_PROF.DEVICEIPOctets, {"192", "168", "1", "254"});
        RunMainDialog([&](plat::Window dialog) {
            plat::posix::TypeText(plat::ControlOf(dialog, c.field), c.typed);
            for (std::size_t i = 0; i < 4; ++i) {
                EXPECT_EQ(PROC_PROF.PCIPOctets[i], c.pc[i]) << i;
                EXPECT_EQ(PROC_PROF.DEVICEIPOctets[i], c.device[i]) << i;
                EXPECT_EQ(plat::GetText(PROC_PROF.hPcOctetFields[i], 16), c.pcFields[i]) << i;
                EXPECT_EQ(plat::GetText(PROC_PROF.hDevOctetFields[i], 16), c.device[i]) << i;
            }
        });
    }
}

TEST_F(MainDialog, StatusBoxAppends) {
    struct Case {
        const char* name;
        std::string before;
        bool prefixMode;
        std::string prefix;
        std::vector<std::string> appends;
        std::string after;
    };
    const std::string oldest = "oldest line\r\n";
    const std::string over = oldest + std::string(14801 - oldest.size(), 'x');   // 14801
    const std::string limit = oldest + std::string(14800 - oldest.size(), 'x');  // 14800
    const Case cases[] = {
        {"first line", "", false, "", {"one"}, "one"},
        {"lines", "", false, "", {"one", "two"}, "one\r\ntwo"},
        {"one character over drops the oldest line",
         over,
         false,
         "",
         {"new"},
         std::string(14801 - oldest.size(), 'x') + "\r\nnew"},
        {"at the limit nothing is dropped", limit, false, "", {"new"}, limit + "\r\nnew"},
        {"empty prefix keeps the last text only",
         "",
         true,
         "",
         {"first", "second", "third"},
         "third"},
        {"prefix and the changing line", "", true, "Head\r\n", {"a", "b"}, "Head\r\nb"},
        {"an empty text starts a line of its own", "Head", false, "", {""}, "Head\r\n"},
    };
    RunMainDialog([&](plat::Window) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            plat::SetText(PROC_PROF.hStatusBox, c.before);
            PROC_PROF.StatusPrefixMode = c.prefixMode ? 1 : 0;
            PROC_PROF.StatusPrefix = c.prefix;
            for (const std::string& text : c.appends) {
                AppendStatus(text);
            }
            EXPECT_EQ(StatusText(), c.after);
            // The last line is scrolled into view.
            EXPECT_EQ(PROC_PROF.hStatusBox->scrollLine,
                      plat::EditLineCount(PROC_PROF.hStatusBox) - 1);
        }
    });
}

TEST_F(MainDialog, EscapeNeverClosesTheDialog) {
    std::vector<bool> openAfterEscape;
    PutWaitingPackage();
    const plat::MsgResult result = RunMainDialog([&](plat::Window dialog) {
        plat::posix::PressEscape(dialog);
        openAfterEscape.push_back(!dialog->ended);

        // During a run (the package is still awaited).
        ASSERT_TRUE(plat::posix::PressButton(plat::ControlOf(dialog, main_dlg::kUpgrade)));
        plat::posix::PressEscape(dialog);
        openAfterEscape.push_back(!dialog->ended);
        EXPECT_FALSE(plat::posix::PressButton(plat::ControlOf(dialog, main_dlg::kClose)));
        EXPECT_FALSE(plat::posix::PressButton(plat::ControlOf(dialog, main_dlg::kUpgrade)));
        openAfterEscape.push_back(!dialog->ended);

        EnableUI();
        EXPECT_TRUE(plat::posix::PressButton(plat::ControlOf(dialog, main_dlg::kClose)));
    });
    LetExtractorEnd();
    EXPECT_EQ(openAfterEscape, (std::vector<bool>{true, true, true}));
    EXPECT_EQ(result, 1);  // only Close ended it
}

TEST_F(MainDialog, UpgradePressStartsTheRun) {
    // Values the preparation must reset, as a previous run could have left them.
    PROC_PROF.UpgradeSeqIndex = 40;
    PROC_PROF.VersionUnknown = 1;
    PROC_PROF.FirmwareSent = 1;
    PROC_PROF.UpgradeVerified = 1;
    PROC_PROF.TmpStage = 3;
    PROC_PROF.CheckTimes = 5;
    PROC_PROF.CheckFirmwareTimes = 17;
    PROC_PROF.UploadPhase = 1;
    PROC_PROF.CurrentVersion = 105;  // kept from one run to the next
    PutWaitingPackage();
    fs::current_path(scratch_.path());
    RunMainDialog([&](plat::Window dialog) {
        plat::SetText(PROC_PROF.hStatusBox, "last run's report");
        ASSERT_TRUE(plat::posix::PressButton(plat::ControlOf(dialog, main_dlg::kUpgrade)));

        EXPECT_FALSE(plat::IsControlEnabled(PROC_PROF.hUpgradeButton));
        EXPECT_FALSE(plat::IsControlEnabled(PROC_PROF.hCloseButton));
        EXPECT_EQ(fs::current_path(), home_);
        EXPECT_EQ(PROC_PROF.UpgradeSeqIndex, 2u);
        EXPECT_EQ(PROC_PROF.VersionUnknown, 0u);
        EXPECT_EQ(PROC_PROF.FirmwareSent, 0u);
        EXPECT_EQ(PROC_PROF.UpgradeVerified, 0u);
        EXPECT_EQ(PROC_PROF.TmpStage, 0u);
        EXPECT_EQ(PROC_PROF.CheckTimes, 21u);
        EXPECT_EQ(PROC_PROF.CheckFirmwareTimes, 0u);
        EXPECT_EQ(PROC_PROF.UploadPhase, 0u);
        EXPECT_EQ(PROC_PROF.StatusPrefixMode, 1u);
        EXPECT_EQ(PROC_PROF.CurrentVersion, 105u);
        EXPECT_TRUE(UpgradeLogIsOpen());
        EXPECT_EQ(PROC_PROF.StatusPrefix, "");
        EXPECT_EQ(StatusText(), "Catching Firmware version ......");
        // The extractor runs: the package is awaited.
        EXPECT_TRUE(operator_.boxes.empty());
        EXPECT_EQ(PROC_PROF.ReadinessPending, 1u);

        // Timer 3: one step a second over 0 to 150, then from 0 again.
        plat::Window bar = PROC_PROF.hProgressBar;
        EXPECT_EQ(bar->progressHigh, 150);
        EXPECT_EQ(plat::ProgressPosition(bar), 0);
        SendTimer(dialog, timer::kProgressStep);
        EXPECT_EQ(plat::ProgressPosition(bar), 1);
        SendTimer(dialog, timer::kProgressStep, 149);
        EXPECT_EQ(plat::ProgressPosition(bar), 150);
        SendTimer(dialog, timer::kProgressStep);
        EXPECT_EQ(plat::ProgressPosition(bar), 0);

        // Timer 31: the progress line with its turning mark replaces the last line.
        const std::string catching = "Catching Firmware version ...... ";
        const std::vector<std::string> marks = {"--", "\\", "|", "/", "--", "\\", "|", "/", "--"};
        for (std::size_t i = 0; i < marks.size(); ++i) {
            SendTimer(dialog, timer::kProgressLine);
            EXPECT_EQ(StatusText(), catching + marks[i]) << "step " << i + 1;
        }
        EXPECT_EQ(PROC_PROF.SpinnerStep, 1u);
        PROC_PROF.UploadPhase = 1;
        SendTimer(dialog, timer::kProgressLine);
        EXPECT_EQ(StatusText(), "Start to upload firmware file ......\\");
        SendTimer(dialog, timer::kProgressLine);
        EXPECT_EQ(StatusText(), "Start to upload firmware file ......|");
        PROC_PROF.StatusPrefix = "Line one\r\n";
        SendTimer(dialog, timer::kProgressLine);
        EXPECT_EQ(StatusText(), "Line one\r\nStart to upload firmware file ....../");

        EnableUI();
        EXPECT_TRUE(plat::IsControlEnabled(PROC_PROF.hUpgradeButton));
        EXPECT_EQ(plat::ProgressPosition(bar), 0);
    });
    LetExtractorEnd();
}

TEST_F(MainDialog, ReadinessPollGivesUpAfterThirtyExpiries) {
    PutWaitingPackage();
    RunMainDialog([&](plat::Window dialog) {
        ASSERT_TRUE(plat::posix::PressButton(plat::ControlOf(dialog, main_dlg::kUpgrade)));
        // As where the platform cannot report the extractor's end: only the poll looks.
        PROC_PROF.ExtractorsRunning = 0;
        operator_.boxes.clear();
        ClearTrace();
        SendTimer(dialog, timer::kFirmwarePoll, 30);
        EXPECT_EQ(PROC_PROF.CheckFirmwareTimes, 30u);
        EXPECT_EQ(TraceCount("fh == INVALID_HANDLE_VALUE"), 30u);
        EXPECT_TRUE(Traced("CheckFirmwareTimes = 29"));
        EXPECT_TRUE(operator_.boxes.empty());
        EXPECT_FALSE(plat::IsControlEnabled(PROC_PROF.hCloseButton));

        SendTimer(dialog, timer::kFirmwarePoll);
        ASSERT_EQ(operator_.BoxTexts(), std::vector<std::string>{"Firmware not found !"});
        EXPECT_EQ(operator_.boxes[0].caption, "Error");
        EXPECT_EQ(operator_.boxes[0].style.icon, plat::BoxIcon::Information);
        EXPECT_EQ(operator_.boxes[0].owner, dialog);
        EXPECT_EQ(StatusText(), "Firmware not found !");  // in place of the progress line
        EXPECT_TRUE(Traced("EnableUI in 0"));
        EXPECT_TRUE(plat::IsControlEnabled(PROC_PROF.hUpgradeButton));
        EXPECT_TRUE(plat::IsControlEnabled(PROC_PROF.hCloseButton));
        EXPECT_EQ(TraceCount("fh == INVALID_HANDLE_VALUE"), 30u);

        // After the end nothing looks for the package any more.
        fs::create_directories(home_ / "Firmware" / "LATE");
        plat::SendToWindow(dialog, WM_EXTRACTOR_DONE, 0, 0);
        SendTimer(dialog, timer::kFirmwarePoll);
        EXPECT_EQ(TraceCount("fh == INVALID_HANDLE_VALUE"), 30u);
        EXPECT_FALSE(Traced("PROC_PROF.FirmwareDirectory[1] = LATE"));
        EXPECT_EQ(PROC_PROF.Run_State, run_state::kIdle);
    });
    LetExtractorEnd();
}

TEST_F(MainDialog, AnExtractorOfAnEarlierRunDoesNotStartTheCheck) {
    PutWaitingPackage();
    RunMainDialog([&](plat::Window dialog) {
        ASSERT_TRUE(plat::posix::PressButton(plat::ControlOf(dialog, main_dlg::kUpgrade)));
        fs::create_directories(home_ / "Firmware" / "BootCode");
        fs::create_directories(home_ / "Firmware" / "PKG_1");
        ClearTrace();
        PROC_PROF.ExtractorsRunning = 2;  // one left over from an earlier run, one of this run

        plat::SendToWindow(dialog, WM_EXTRACTOR_DONE, 0, 0);
        EXPECT_FALSE(Traced("PROC_PROF.AllFirmwareDirectory = " + Home("Firmware")));
        SendTimer(dialog, timer::kFirmwarePoll);
        EXPECT_TRUE(Traced("arj process still running"));
        EXPECT_EQ(PROC_PROF.CheckFirmwareTimes, 1u);
        EXPECT_EQ(PROC_PROF.Run_State, run_state::kIdle);

        plat::SendToWindow(dialog, WM_EXTRACTOR_DONE, 0, 0);
        EXPECT_EQ(PROC_PROF.Run_State, run_state::GetMAC);
        EXPECT_EQ(PROC_PROF.UpgradeFirmwareVersion, "PKG_1");
        // Found once: neither the poll nor another end notice looks again.
        SendTimer(dialog, timer::kFirmwarePoll);
        plat::SendToWindow(dialog, WM_EXTRACTOR_DONE, 0, 0);
        EXPECT_EQ(TraceCount("PROC_PROF.AllFirmwareDirectory = " + Home("Firmware")), 1u);
        EnableUI();
    });
    LetExtractorEnd();
}

// The extractor's exit code 1 is a warning: the run goes on when the whole tree is there. Any
// other failure ends it at once, whatever it left.
TEST_F(MainDialog, AnExtractorWarningGoesOnOnlyWithTheWholeTree) {
    struct Case {
        const char* name;
        unsigned exitCode;
        bool bootCode;
        bool script;
        bool goesOn;
        const char* traced;
    };
    const Case cases[] = {
        {"warning, whole tree", 1, true, true, true,
         "arj process warned; the firmware tree is complete"},
        {"warning, no script", 1, true, false, false,
         "arj process warned, and the firmware tree is incomplete"},
        {"warning, no boot code", 1, false, true, false,
         "arj process warned, and the firmware tree is incomplete"},
        {"failure, whole tree", 2, true, true, false, "arj process failed"},
        {"success", 0, true, false, true, "arj process ended, exit code = 0"},
    };
    PutWaitingPackage();
    RunMainDialog([&](plat::Window dialog) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            ASSERT_TRUE(plat::posix::PressButton(plat::ControlOf(dialog, main_dlg::kUpgrade)));
            fs::create_directories(home_ / "Firmware" / "PKG_W");
            if (c.bootCode) {
                fs::create_directories(home_ / "Firmware" / "BootCode");
            }
            if (c.script) {
                testsupport::WriteFile(home_ / "Firmware" / "PKG_W" / "allftp.txt", "a\nb\nbye\n");
            }
            operator_.boxes.clear();
            ClearTrace();
            PROC_PROF.ExtractorsRunning = 1;  // this run's, which now ends
            plat::SendToWindow(dialog, WM_EXTRACTOR_DONE, c.exitCode, 0);
            EXPECT_TRUE(Traced(c.traced));
            if (c.goesOn) {
                EXPECT_EQ(PROC_PROF.Run_State, run_state::GetMAC);
                EXPECT_TRUE(operator_.boxes.empty());
                EnableUI();
            } else {
                EXPECT_EQ(PROC_PROF.Run_State, run_state::kIdle);
                EXPECT_EQ(operator_.BoxTexts(), std::vector<std::string>{"Firmware not found !"});
                EXPECT_TRUE(plat::IsControlEnabled(PROC_PROF.hUpgradeButton));
            }
            EXPECT_FALSE(fs::exists(home_ / "Firmware"));
        }
    });
    LetExtractorEnd();
}

TEST_F(MainDialog, TheExtractorsEndStartsTheCheck) {
    // The extractor records how it was started, waits for the test's go-ahead and then unpacks
    // a package, so the poll sees it running first.
    testsupport::WriteFile(home_ / "files", "archive");
    apptest::WriteProgram(home_ / "e5",
                          "#!/bin/sh\n"
                          "pwd > call.txt\n"
                          "for a in \"$@\"; do echo \"$a\" >> call.txt; done\n"
                          "i=0\n"
                          "while [ ! -e go ] && [ $i -lt 200 ]; do sleep 0.05; i=$((i+1)); done\n"
                          "mkdir -p Firmware/BootCode Firmware/PKG_X\n");
    fs::current_path(scratch_.path());
    RunMainDialog([&](plat::Window dialog) {
        ASSERT_TRUE(plat::posix::PressButton(plat::ControlOf(dialog, main_dlg::kUpgrade)));
        EXPECT_TRUE(operator_.boxes.empty());
        for (const char* name : {"files.arj", "arj32.exe"}) {
            EXPECT_TRUE(fs::exists(home_ / name)) << name;
        }
        for (const char* name : {"files", "e5"}) {
            EXPECT_FALSE(fs::exists(home_ / name)) << name;
        }
        EXPECT_EQ(PROC_PROF.ExtractorsRunning, 1u);

        SendTimer(dialog, timer::kFirmwarePoll);
        EXPECT_TRUE(Traced("arj process still running"));
        EXPECT_FALSE(Traced("PROC_PROF.AllFirmwareDirectory = " + Home("Firmware")));

        testsupport::WriteFile(home_ / "go", "");
        ASSERT_TRUE(WaitFor([] { return PROC_PROF.Run_State == run_state::GetMAC; }));
        EXPECT_TRUE(Traced("arj process ended, exit code = 0"));
        EXPECT_TRUE(Traced("PROC_PROF.FirmwareDirectory[1] = PKG_X"));
        EXPECT_TRUE(Traced("PROC_PROF.UpgradeFirmwareVersion = PKG_X"));
        EXPECT_EQ(PROC_PROF.ExtractorsRunning, 0u);
        EXPECT_EQ(PROC_PROF.ReadinessPending, 0u);
        // The run goes on to read the device: the web connection to it is under way (nothing
        // answers in this namespace) and the buttons stay disabled.
        EXPECT_TRUE(Traced("TmpStr = 192.168.1.254"));
        EXPECT_TRUE(Traced("Prepare to connect"));
        EXPECT_EQ(PROC_PROF.WebConnOpen, 1u);
        EXPECT_FALSE(plat::IsControlEnabled(PROC_PROF.hCloseButton));
        SendTimer(dialog, timer::kFirmwarePoll);
        EXPECT_EQ(TraceCount("PROC_PROF.AllFirmwareDirectory = " + Home("Firmware")), 1u);

        const std::string call = testsupport::ReadFile(home_ / "call.txt");
        EXPECT_EQ(call, Home() + "\nx\n-y\n-gmixtures:59317460\nfiles.arj\n");
        EXPECT_TRUE(Traced("CreateProcess = " + Home("arj32") + " x -y -g******** files.arj"));

        EnableUI();
        EXPECT_EQ(HomeEntries(), (std::set<std::string>{"files", "e5", "call.txt", "go"}));
        EXPECT_TRUE(plat::posix::PressButton(plat::ControlOf(dialog, main_dlg::kClose)));
    });
    // The password reaches the extractor only, never the trace or the log.
    for (const std::string& line : Trace()) {
        EXPECT_EQ(line.find("mixtures"), std::string::npos) << line;
    }
    EXPECT_EQ(testsupport::ReadFile(home_ / "drive" / "temp" / "UpgradeLog.txt").find("mixtures"),
              std::string::npos);
}

TEST_F(MainDialog, AStartDirectoryTooLongIsRefused) {
    PROC_PROF.HomeDirectory.clear();
    PROC_PROF.AllFirmwareDirectory.clear();
    testsupport::WriteFile(home_ / "files", "archive");
    RunMainDialog([&](plat::Window dialog) {
        ASSERT_TRUE(plat::posix::PressButton(plat::ControlOf(dialog, main_dlg::kUpgrade)));
        ASSERT_EQ(operator_.boxes.size(), 1u);
        EXPECT_NE(operator_.boxes[0].text.find("longer than 127 characters"), std::string::npos);
        EXPECT_EQ(operator_.boxes[0].style.icon, plat::BoxIcon::Error);
        EXPECT_TRUE(plat::IsControlEnabled(PROC_PROF.hUpgradeButton));
        EXPECT_TRUE(plat::IsControlEnabled(PROC_PROF.hCloseButton));
        EXPECT_FALSE(Traced("UnzipFile"));
        EXPECT_EQ(PROC_PROF.ReadinessPending, 0u);
    });
    EXPECT_EQ(HomeEntries(), (std::set<std::string>{"files"}));
}

TEST_F(MainDialog, PumpMessagesServesWaitingMessagesWithoutWaiting) {
    PutWaitingPackage();
    RunMainDialog([&](plat::Window dialog) {
        ASSERT_TRUE(plat::posix::PressButton(plat::ControlOf(dialog, main_dlg::kUpgrade)));
        fs::create_directories(home_ / "Firmware" / "PKG_P");
        plat::PostToWindow(dialog, WM_EXTRACTOR_DONE, 0, 0);
        EXPECT_EQ(PROC_PROF.Run_State, run_state::kIdle);
        PumpMessages();
        EXPECT_EQ(PROC_PROF.Run_State, run_state::GetMAC);
        PumpMessages();  // nothing waiting: returns at once
        EnableUI();
    });
    LetExtractorEnd();
}

// A log that cannot be created when the run starts: the box says so, the run-end clean-up runs
// inside the preparation, and the run then goes on without a log, its buttons disabled again.
TEST_F(MainDialog, RunGoesOnWithoutALogThatCannotBeCreated) {
    fs::create_directories(home_ / "drive" / "temp" / "UpgradeLog.txt");  // in the file's way
    PutWaitingPackage();
    RunMainDialog([&](plat::Window dialog) {
        ASSERT_TRUE(plat::posix::PressButton(plat::ControlOf(dialog, main_dlg::kUpgrade)));
        ASSERT_EQ(operator_.BoxTexts(),
                  std::vector<std::string>{"can not create upgrade log file"});
        EXPECT_EQ(operator_.boxes[0].caption, "Error");
        EXPECT_EQ(operator_.boxes[0].style.icon, plat::BoxIcon::Error);
        EXPECT_EQ(operator_.boxes[0].owner, dialog);
        EXPECT_FALSE(UpgradeLogIsOpen());
        const std::vector<std::string> trace = Trace();
        const auto cleanUp = std::find(trace.begin(), trace.end(), "EnableUI in 0");
        ASSERT_NE(cleanUp, trace.end());
        EXPECT_NE(std::find(cleanUp, trace.end(), "UnzipFile"), trace.end());
        EXPECT_FALSE(plat::IsControlEnabled(PROC_PROF.hUpgradeButton));
        EXPECT_FALSE(plat::IsControlEnabled(PROC_PROF.hCloseButton));
        EXPECT_EQ(PROC_PROF.ReadinessPending, 1u);
        EnableUI();
    });
    LetExtractorEnd();
}

}  // namespace
