// SPDX-License-Identifier: Apache-2.0
// The run-end clean-up: what it closes, restores and deletes, in which order, and that a second
// call in a row finds nothing left to close. The "arp" it starts is a fake that records its
// arguments.
#include "app/run_end.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/system.h"
#include "tests/support/app_support.h"

namespace {

using apptest::AppTest;
using apptest::FakeArp;
using apptest::WaitFor;
namespace fs = std::filesystem;

class RunEnd : public AppTest {};

TEST_F(RunEnd, TwiceInARow) {
    SetParts(PROC_PROF.DEVICEIPOctets, {"10", "1", "2", "3"});
    SetParts(PROC_PROF.PCIPOctets, {"10", "1", "2", "9"});
    RunMainDialog([&](plat::Window dialog) {
        // A run in the middle of its FTP part: package in its working state, the script's
        // directory current, a file and the log open, buttons disabled, the bar advanced.
        testsupport::WriteFile(home_ / "files.arj", "archive");
        testsupport::WriteFile(home_ / "arj32.exe", "extractor");
        fs::create_directories(home_ / "Firmware" / "PKG" / "Telco");
        testsupport::WriteFile(home_ / "Firmware" / "PKG" / "allftp.txt", "script");
        fs::current_path(home_ / "Firmware" / "PKG" / "Telco");
        OpenUpgradeLog();
        PROC_PROF.hAFFile = plat::CreateFileExclusive((home_ / "af.bin").string());
        ASSERT_NE(PROC_PROF.hAFFile, nullptr);
        PROC_PROF.WebConnOpen = 1;
        PROC_PROF.Run_State = run_state::FTP_SEND;
        PROC_PROF.ReadinessPending = 1;
        plat::EnableControl(PROC_PROF.hUpgradeButton, false);
        plat::EnableControl(PROC_PROF.hCloseButton, false);
        plat::ProgressSetRange(PROC_PROF.hProgressBar, 0, 150);
        plat::ProgressSetPosition(PROC_PROF.hProgressBar, 50);
        plat::SetText(PROC_PROF.hStatusBox, "the run's report");
        ClearTrace();

        EnableUI();
        const std::string h = Home();
        const std::vector<std::string> first = {
            "EnableUI in 507",
            "PROC_PROF.HomeDirectory = " + h,
            "Shutdown socket in 507",  // the open web connection is closed
            "TmpStr1 = " + h + "/files.arj , TmpStr2 = " + h + "/files",
            "TmpStr1 = " + h + "/arj32.exe , TmpStr2 = " + h + "/e5",
            "DeleteDirectoryName = " + h + "/Firmware",
            "DeleteDirectoryName = " + h + "/Firmware/PKG",
            "DeleteDirectoryName = " + h + "/Firmware/PKG/Telco",
            "Delete File Complete",
        };
        EXPECT_EQ(Trace(), first);
        EXPECT_EQ(HomeEntries(), (std::set<std::string>{"files", "e5", "af.bin"}));
        EXPECT_EQ(fs::current_path(), home_);
        EXPECT_EQ(PROC_PROF.Run_State, run_state::kIdle);
        EXPECT_EQ(PROC_PROF.hAFFile, nullptr);
        EXPECT_EQ(PROC_PROF.WebConnOpen, 0u);
        EXPECT_EQ(PROC_PROF.ReadinessPending, 0u);
        EXPECT_FALSE(UpgradeLogIsOpen());
        EXPECT_TRUE(plat::IsControlEnabled(PROC_PROF.hUpgradeButton));
        EXPECT_TRUE(plat::IsControlEnabled(PROC_PROF.hCloseButton));
        EXPECT_EQ(plat::ProgressPosition(PROC_PROF.hProgressBar), 0);
        EXPECT_EQ(plat::GetText(PROC_PROF.hStatusBox, 100), "the run's report");  // stays
        EXPECT_EQ(PROC_PROF.DEVICEIP, "10.1.2.3");
        // The log ends with the last line written before it was closed.
        const std::string log = testsupport::ReadFile(home_ / "drive" / "temp" / "UpgradeLog.txt");
        EXPECT_NE(log.find("Delete File Complete\n\r\r\n"), std::string::npos);
        ASSERT_TRUE(WaitFor([] { return FakeArp::Calls().size() == 1; }));

        ClearTrace();
        EnableUI();
        const std::vector<std::string> second = {
            "EnableUI in 0",
            "PROC_PROF.HomeDirectory = " + h,
            "TmpStr1 = " + h + "/files.arj , TmpStr2 = " + h + "/files",
            "can not move this file",
            "TmpStr1 = " + h + "/arj32.exe , TmpStr2 = " + h + "/e5",
            "can not move this file",
            "DeleteDirectoryName = " + h + "/Firmware",
            "Delete File Complete",
        };
        EXPECT_EQ(Trace(), second);
        EXPECT_EQ(HomeEntries(), (std::set<std::string>{"files", "e5", "af.bin"}));
        EXPECT_EQ(testsupport::ReadFile(home_ / "drive" / "temp" / "UpgradeLog.txt"), log);
        // The arp command is started every time.
        ASSERT_TRUE(WaitFor([] { return FakeArp::Calls().size() == 2; }));
        EXPECT_EQ(FakeArp::Calls(), (std::vector<std::string>{"-d 10.1.2.3", "-d 10.1.2.3"}));
        (void)dialog;
    });
}

TEST_F(RunEnd, CloseButtonEndsTheDialogAfterTheCleanUp) {
    const plat::MsgResult result = RunMainDialog([&](plat::Window dialog) {
        OpenUpgradeLog();
        ASSERT_TRUE(plat::posix::PressButton(plat::ControlOf(dialog, main_dlg::kClose)));
        EXPECT_TRUE(dialog->ended);
        EXPECT_FALSE(UpgradeLogIsOpen());
    });
    EXPECT_EQ(result, 1);
    EXPECT_TRUE(Traced("EnableUI in 0"));
    ASSERT_TRUE(WaitFor([] { return FakeArp::Calls().size() == 1; }));
    EXPECT_EQ(FakeArp::Calls(), std::vector<std::string>{"-d 192.168.1.254"});
}

TEST_F(RunEnd, BeforeAnyDialogExists) {
    // The clean-up after a failed log opening at start-up: no window, no home directory yet.
    PROC_PROF.HomeDirectory.clear();
    PROC_PROF.AllFirmwareDirectory.clear();
    testsupport::WriteFile(home_ / "files.arj", "archive");
    fs::create_directories(home_ / "Firmware" / "PKG");
    EnableUI();
    EXPECT_EQ(HomeEntries(), (std::set<std::string>{"files.arj", "Firmware"}));
    EXPECT_TRUE(fs::exists(home_ / "Firmware" / "PKG"));
    EXPECT_EQ(Trace(),
              (std::vector<std::string>{"EnableUI in 0", "PROC_PROF.HomeDirectory = ",
                                        "DeleteDirectoryName = ", "Delete File Complete"}));
}

}  // namespace
