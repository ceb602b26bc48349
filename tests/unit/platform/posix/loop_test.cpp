// SPDX-License-Identifier: Apache-2.0
// The event loop's own duties beyond the layer's contract: termination signals handled on the
// dialog's thread.
#include "platform/posix/loop.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <functional>
#include <thread>
#include <vector>

#include "platform/posix/model.h"
#include "platform/ui.h"
#include "tests/support/first_idle.h"

namespace {

constexpr std::array kControls = {
    plat::ControlTemplate{102, plat::ControlKind::Button, "Go", 10, 90, 40, 14,
                          plat::kStyleDefaultButton},
};
constexpr std::array kTemplates = {
    plat::DialogTemplate{900, "Test", 0, 0, 200, 120, "Arial", 10, 0, kControls},
};

plat::MsgResult Proc(plat::Window, unsigned m, plat::WParam, plat::LParam) {
    return m == plat::kMsgInitDialog ? 1 : 0;
}

class Ui : public ::testing::Test {
  protected:
    void SetUp() override { plat::SetDialogTemplates(kTemplates); }
    void TearDown() override { plat::posix::SetAgent(nullptr); }

    plat::MsgResult Run(std::function<void(plat::Window)> act) {
        agent_.act = std::move(act);
        plat::posix::SetAgent(&agent_);
        return plat::RunModalDialog(900, nullptr, Proc, 0);
    }

    testsupport::FirstIdle agent_;
};

// A signal from anywhere (here: another thread, while a message box waits) is handled by the loop
// on the dialog's thread, not in the signal handler, and wakes a loop that has nothing else to do.
TEST_F(Ui, ATerminationSignalIsHandledByTheLoopOnItsThread) {
    const std::thread::id dialogThread = std::this_thread::get_id();
    std::vector<int> handled;
    std::thread::id handledOn;
    plat::posix::HandleTerminationSignals({SIGTERM, SIGHUP}, [&](int signalNumber) {
        handled.push_back(signalNumber);
        handledOn = std::this_thread::get_id();
        if (auto* box = plat::posix::OpenMessageBox()) {
            box->answer = plat::kIdNo;
            box->answered = true;
        }
    });
    std::thread sender;
    int answer = 0;
    Run([&](plat::Window w) {
        sender = std::thread([] { ::kill(::getpid(), SIGTERM); });
        answer = plat::ShowMessageBox(w, "Go on?", "Question",
                                      {plat::BoxButtons::YesNo, plat::BoxIcon::Question, true}, 0);
        plat::EndModalDialog(w, 0);
    });
    sender.join();
    plat::posix::HandleTerminationSignals({SIGTERM, SIGHUP}, {});
    EXPECT_EQ(handled, std::vector<int>{SIGTERM});
    EXPECT_EQ(handledOn, dialogThread);
    EXPECT_EQ(answer, plat::kIdNo);
}

}  // namespace
