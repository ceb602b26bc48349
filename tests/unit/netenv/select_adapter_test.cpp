// SPDX-License-Identifier: Apache-2.0
#include "netenv/select_adapter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "netenv/adapters.h"
#include "platform/posix/model.h"
#include "platform/ui.h"
#include "resources/dialogs.h"
#include "shared/profile.h"
#include "tests/support/core_support.h"

namespace {

constexpr char kNoGateway[] = "Please set Default Gateway in Network Adapter setting !";

// Acts once on the open selection dialog, then answers every box with OK and keeps what it saw.
struct Operator : plat::posix::Agent {
    std::function<void(plat::Window dialog, plat::Window list)> act;
    std::vector<plat::posix::MessageBoxInfo> boxes;
    std::vector<std::string> items;
    int selectionAtStart = -2;
    bool waitLabelVisible = true;
    std::string prompt;
    bool progressBar = false;
    int iconId = 0;
    bool done = false;

    void BoxOpened(plat::posix::MessageBoxInfo& box) override {
        boxes.push_back(box);
        box.answer = plat::kIdOk;
        box.answered = true;
    }
    bool Idle() override {
        if (done)
            return false;
        done = true;
        plat::Window dialog = plat::posix::TopDialog();
        plat::Window list = plat::ControlOf(dialog, select_dlg::kAdapterList);
        for (int i = 0; i < plat::ListCount(list); ++i) {
            items.push_back(plat::ListItemText(list, i));
        }
        selectionAtStart = plat::ListSelection(list);
        waitLabelVisible = plat::IsControlVisible(plat::ControlOf(dialog, select_dlg::kWaitLabel));
        prompt = plat::GetControlText(dialog, select_dlg::kPrompt, 100);
        for (plat::Window c : plat::posix::ControlsOf(dialog)) {
            if (c->controlKind == plat::ControlKind::Progress && c->progressLow == 0 &&
                c->progressHigh == 5 && c->progressStep == 1) {
                progressBar = true;
            }
        }
        iconId = dialog->iconId;
        act(dialog, list);
        return true;
    }
    std::chrono::steady_clock::time_point NextWake() override {
        return std::chrono::steady_clock::time_point::max();
    }
};

struct Adapter {
    const char* description;
    const char* pcip;
    const char* dutip;
};

class SelectAdapter : public ::testing::Test {
  protected:
    void SetUp() override {
        ResetProfile();
        plat::SetDialogTemplates(resources::DialogTemplates());
    }
    void TearDown() override { plat::posix::SetAgent(nullptr); }

    static void Fill(const std::vector<Adapter>& adapters) {
        for (const Adapter& a : adapters) {
            NetAdapter& r = PROC_PROF.NetAdapters[PROC_PROF.NetAdapterNum++];
            r.DriverDesc = a.description;
            r.PCIP = a.pcip;
            r.PCIPPart = SplitAddress(a.pcip);
            r.DUTIP = a.dutip;
            r.DUTIPPart = SplitAddress(a.dutip);
            r.NetCfgInstanceId = std::string("{guid-") + a.description + "}";
            r.MatchingDeviceId = std::string("pci\\") + a.description;
        }
    }
    plat::MsgResult Run(Operator& op) {
        plat::posix::SetAgent(&op);
        return plat::RunModalDialog(resources::kDialogAdapter, nullptr, SelectAdapterDlgProc, 0);
    }
    static std::string Joined(const AddressParts& parts) {
        return std::string(parts[0].view()) + "." + std::string(parts[1].view()) + "." +
               std::string(parts[2].view()) + "." + std::string(parts[3].view());
    }
};

const std::vector<Adapter> kThree = {
    {"Fast Ethernet Adapter", "192.168.1.2", "192.168.1.254"},
    {"Wireless", "10.0.0.5", "10.0.0.1"},
    {"Dock", "172.16.0.9", ""},
};

TEST_F(SelectAdapter, ChoicesAndTheirOutcome) {
    using Act = std::function<void(plat::Window, plat::Window)>;
    const Act pressOk = [](plat::Window d, plat::Window) {
        plat::posix::PressButton(plat::ControlOf(d, select_dlg::kOk));
    };
    const Act chooseSecond = [&](plat::Window d, plat::Window list) {
        plat::posix::ChooseListItem(list, 1);
        pressOk(d, list);
    };
    const Act chooseThird = [&](plat::Window d, plat::Window list) {
        plat::posix::ChooseListItem(list, 2);
        pressOk(d, list);
    };
    const Act clickIntoList = [&](plat::Window d, plat::Window list) {
        plat::SetFocusTo(list);  // a focus notification only
        pressOk(d, list);
    };
    const Act escape = [](plat::Window d, plat::Window) { plat::posix::PressEscape(d); };
    struct Case {
        const char* name;
        std::vector<Adapter> adapters;
        Act act;
        plat::MsgResult result;
        std::string pcip;   // joined PCIPOctets afterwards
        std::string devip;  // joined DEVICEIPOctets afterwards
        bool gatewayBox;
    };
    const Case cases[] = {
        {"OK untouched takes the first", kThree, pressOk, 1, "192.168.1.2", "192.168.1.254", false},
        {"second adapter chosen", kThree, chooseSecond, 1, "10.0.0.5", "10.0.0.1", false},
        {"adapter without gateway ends", kThree, chooseThird, 0, "172.16.0.9", "...", true},
        {"first without gateway is not tested at start",
         {{"A", "172.16.0.9", ""}, {"B", "10.0.0.5", "10.0.0.1"}},
         pressOk,
         1,
         "172.16.0.9",
         "...",
         false},
        {"a click into the list tests the first",
         {{"A", "172.16.0.9", ""}, {"B", "10.0.0.5", "10.0.0.1"}},
         clickIntoList,
         0,
         "172.16.0.9",
         "...",
         true},
        {"short gateway passes",
         {{"A", "192.168.1.2", "1.2.3.4"}, {"B", "10.0.0.5", "10.0.0.1"}},
         clickIntoList,
         1,
         "192.168.1.2",
         "1.2.3.4",
         false},
        {"Escape ends without a box", kThree, escape, 0, "192.168.1.2", "192.168.1.254", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetProfile();
        Fill(c.adapters);
        Operator op;
        op.act = c.act;
        EXPECT_EQ(Run(op), c.result);
        EXPECT_EQ(Joined(PROC_PROF.PCIPOctets), c.pcip);
        EXPECT_EQ(Joined(PROC_PROF.DEVICEIPOctets), c.devip);
        if (c.gatewayBox) {
            // One box, however many notifications the list sends while the dialog ends.
            ASSERT_EQ(op.boxes.size(), 1u);
            EXPECT_EQ(op.boxes[0].text, kNoGateway);
            EXPECT_EQ(op.boxes[0].caption, "Error");
            EXPECT_EQ(op.boxes[0].style.icon, plat::BoxIcon::Error);
            EXPECT_TRUE(op.boxes[0].style.systemModal);
            EXPECT_NE(op.boxes[0].owner, nullptr);
        } else {
            EXPECT_TRUE(op.boxes.empty());
        }
    }
}

TEST_F(SelectAdapter, ListAndControlsAtInitialisation) {
    Fill(kThree);
    Operator op;
    op.act = [](plat::Window d, plat::Window) { plat::posix::PressEscape(d); };
    Run(op);
    EXPECT_EQ(op.items, (std::vector<std::string>{"Fast Ethernet Adapter  192.168.1.2",
                                                  "Wireless  10.0.0.5", "Dock  172.16.0.9"}));
    EXPECT_EQ(op.selectionAtStart, 0);
    EXPECT_FALSE(op.waitLabelVisible);
    EXPECT_EQ(op.prompt, "Please select a network adapter which connected modem");
    EXPECT_TRUE(op.progressBar) << "a progress bar of range 0 to 5, step 1";
    EXPECT_EQ(op.iconId, resources::kIconApp);
}

TEST_F(SelectAdapter, Trace) {
    testsupport::TempDir dir;
    coretest::TraceCapture trace(dir.path() / "debug.out");
    Fill(kThree);
    Operator op;
    op.act = [](plat::Window d, plat::Window list) {
        plat::ListSetSelection(list, 1);
        plat::SendToWindow(d, plat::kMsgCommand,
                           plat::MakeWParam(static_cast<unsigned>(select_dlg::kAdapterList),
                                            plat::kNotifyListSelChange),
                           0);
        plat::posix::PressButton(plat::ControlOf(d, select_dlg::kOk));
    };
    EXPECT_EQ(Run(op), 1);
    const std::vector<std::string> expected = {
        "Select Network Adapter",
        "PCIP = 192.168.1.2",
        "DUTIP = 192.168.1.254",
        "NetworkKeyName = {guid-Fast Ethernet Adapter},IP = 192.168.1.2,ID = pci\\Fast Ethernet "
        "Adapter",
        "Select Netwrok Adapter",
        "PCIP = 10.0.0.5",
        "DUTIP = 10.0.0.1",
        "NetworkKeyName = {guid-Wireless},IP = 10.0.0.5,ID = pci\\Wireless",
        "NetworkKeyName = {guid-Wireless},IP = 10.0.0.5,ID = pci\\Wireless",
    };
    EXPECT_EQ(trace.Messages(), expected);
    EXPECT_EQ(PROC_PROF.SelectedAdapter, 1u);
}

}  // namespace
