// SPDX-License-Identifier: Apache-2.0
// Dialogs and their loop as the core sees them: timers, posted messages, message boxes, nested
// modal dialogs, the notifications of edits, buttons and lists, progress bars, and the test
// driver's view of what is open.
#include "platform/ui.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "platform/system.h"
#include "platform/test_driver.h"
#include "resources/dialogs.h"
#include "tests/support/platform_harness.h"

namespace {

namespace driver = plat::driver;

constexpr int kOuter = 900, kInner = 901;
constexpr int kEdit = 100, kStatus = 101, kButton = 102, kHidden = 103, kOff = 104, kList = 105;
constexpr std::array kOuterControls = {
    plat::ControlTemplate{kEdit, plat::ControlKind::Edit, "", 10, 10, 20, 12, 0},
    plat::ControlTemplate{kStatus, plat::ControlKind::Edit, "", 10, 30, 100, 50,
                          plat::kStyleMultiline | plat::kStyleReadOnly},
    plat::ControlTemplate{kButton, plat::ControlKind::Button, "Go", 10, 90, 40, 14,
                          plat::kStyleDefaultButton},
    plat::ControlTemplate{kList, plat::ControlKind::DropDownList, "", 60, 90, 40, 50, 0},
};
constexpr std::array kInnerControls = {
    plat::ControlTemplate{plat::kIdOk, plat::ControlKind::Button, "OK", 10, 10, 40, 14, 0},
    plat::ControlTemplate{kHidden, plat::ControlKind::Button, "Hidden", 10, 30, 40, 14,
                          plat::kStyleHidden},
    plat::ControlTemplate{kOff, plat::ControlKind::Button, "Off", 10, 50, 40, 14,
                          plat::kStyleDisabled},
    plat::ControlTemplate{kEdit, plat::ControlKind::Edit, "", 10, 70, 40, 12, plat::kStyleDisabled},
};
constexpr std::array kTemplates = {
    plat::DialogTemplate{kOuter, "Test", 0, 0, 200, 120, "Arial", 10, 0, kOuterControls},
    plat::DialogTemplate{kInner, "Inner", 20, 20, 100, 100, "Arial", 10, 0, kInnerControls},
};

struct Event {
    unsigned message;
    plat::WParam first;
    bool operator==(const Event&) const = default;
};

std::vector<Event> events;
std::function<void(plat::Window, unsigned, plat::WParam)> onMessage;

plat::MsgResult Proc(plat::Window w, unsigned m, plat::WParam a, plat::LParam) {
    if (m == plat::kMsgInitDialog)
        return 1;
    events.push_back({m, a});
    if (onMessage)
        onMessage(w, m, a);
    return 0;
}

// The inner dialog ends with 5 when OK is clicked and records every command it receives.
std::vector<plat::WParam> innerCommands;
plat::MsgResult InnerProc(plat::Window w, unsigned m, plat::WParam a, plat::LParam) {
    if (m == plat::kMsgCommand) {
        innerCommands.push_back(a);
        if (plat::LowWord(a) == plat::kIdOk)
            plat::EndModalDialog(w, 5);
    }
    return 0;
}

plat::WParam Command(int id, unsigned code) {
    return plat::MakeWParam(static_cast<unsigned>(id), code);
}

class Ui : public ::testing::Test {
  protected:
    void SetUp() override {
        plat::SetDialogTemplates(kTemplates);
        events.clear();
        innerCommands.clear();
        onMessage = nullptr;
    }

    plat::MsgResult Run(std::function<void(plat::Window)> act) {
        return contract::RunDialog(kOuter, Proc, std::move(act));
    }

    static unsigned Count(unsigned message, plat::WParam first) {
        unsigned n = 0;
        for (const Event& e : events) n += (e.message == message && e.first == first) ? 1 : 0;
        return n;
    }
    // The notification codes one control sent, in order.
    static std::vector<unsigned> CodesOf(int id) {
        std::vector<unsigned> codes;
        for (const Event& e : events) {
            if (e.message == plat::kMsgCommand &&
                plat::LowWord(e.first) == static_cast<unsigned>(id))
                codes.push_back(plat::HighWord(e.first));
        }
        return codes;
    }

    driver::Session session_;
};

TEST_F(Ui, TimersFireInDueOrderAndAStoppedTimerStaysSilent) {
    std::vector<unsigned> order;
    // A loop that a loaded machine holds up finds several timers due at once; timer 3 keeps
    // firing until timer 1 has fired three times, so the order never depends on its speed.
    onMessage = [&](plat::Window w, unsigned m, plat::WParam id) {
        if (m != plat::kMsgTimer)
            return;
        order.push_back(static_cast<unsigned>(id));
        if (id == 1 && Count(plat::kMsgTimer, 1) < 3)
            return;  // timer 1 is periodic: let it fire again
        if (id == 3 && Count(plat::kMsgTimer, 1) < 3)
            return;
        plat::StopTimer(w, static_cast<unsigned>(id));
        if (id == 3)
            plat::EndModalDialog(w, 7);
    };
    const auto result = Run([](plat::Window w) {
        plat::StartTimer(w, 3, 90);
        plat::StartTimer(w, 1, 20);
        plat::StartTimer(w, 2, 50);
        plat::StartTimer(w, 9, 30);
        plat::StopTimer(w, 9);
    });
    EXPECT_EQ(result, 7);
    ASSERT_GE(order.size(), 5u);
    EXPECT_EQ(order.front(), 1u);
    EXPECT_EQ(order.back(), 3u);
    // Due order: timer 2 (50 ms) before timer 3 (90 ms).
    EXPECT_LT(std::find(order.begin(), order.end(), 2u) - order.begin(),
              std::find(order.begin(), order.end(), 3u) - order.begin());
    EXPECT_EQ(Count(plat::kMsgTimer, 9), 0u);
    EXPECT_EQ(Count(plat::kMsgTimer, 1), 3u);
    EXPECT_EQ(Count(plat::kMsgTimer, 2), 1u);
}

TEST_F(Ui, AMessageBoxKeepsTheOwnersTimerFiringAndReturnsTheAnswer) {
    int ticksWhileOpen = 0;
    int boxResult = 0;
    plat::Window dialog = nullptr;
    onMessage = [&](plat::Window, unsigned m, plat::WParam id) {
        if (m != plat::kMsgTimer || id != 5)
            return;
        const auto boxes = driver::OpenMessageBoxes();
        if (boxes.empty())
            return;
        EXPECT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes.back().owner, dialog);
        EXPECT_EQ(boxes.back().text, "Go on?");
        EXPECT_EQ(boxes.back().caption, "Question");
        EXPECT_EQ(boxes.back().buttons, plat::BoxButtons::YesNo);
        EXPECT_EQ(boxes.back().icon, plat::BoxIcon::Question);
        if (++ticksWhileOpen == 3) {
            EXPECT_FALSE(driver::AnswerMessageBox(plat::kIdOk));  // the box has no OK
            EXPECT_TRUE(driver::AnswerMessageBox(plat::kIdNo));
        }
    };
    const auto result = Run([&](plat::Window w) {
        dialog = w;
        plat::StartTimer(w, 5, 10);
        boxResult =
            plat::ShowMessageBox(w, "Go on?", "Question",
                                 {plat::BoxButtons::YesNo, plat::BoxIcon::Question, true}, 0x0409);
        EXPECT_TRUE(driver::OpenMessageBoxes().empty());
        EXPECT_FALSE(driver::AnswerMessageBox(plat::kIdYes));  // no box is waiting
        plat::EndModalDialog(w, 1);
    });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(boxResult, plat::kIdNo);
    EXPECT_EQ(ticksWhileOpen, 3);
    EXPECT_EQ(session_.BoxesTakenByDefault(), 0);
    const auto shown = session_.BoxesShown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, "Go on?");
}

TEST(UiPatience, ABoxThatIsNotAnsweredTakesItsDefaultButtonAfterThePatience) {
    plat::SetDialogTemplates(kTemplates);
    events.clear();
    onMessage = nullptr;
    for (unsigned patienceMs : {0u, 50u}) {
        SCOPED_TRACE(patienceMs);
        driver::Session session(patienceMs);
        std::vector<int> answers;
        contract::RunDialog(kOuter, Proc, [&](plat::Window w) {
            for (plat::BoxButtons buttons : {plat::BoxButtons::OkCancel, plat::BoxButtons::YesNo}) {
                answers.push_back(plat::ShowMessageBox(w, "Anyone?", "Waiting",
                                                       {buttons, plat::BoxIcon::Warning, true}, 0));
            }
            plat::EndModalDialog(w, 0);
        });
        EXPECT_EQ(answers, (std::vector<int>{plat::kIdOk, plat::kIdYes}));
        EXPECT_EQ(session.BoxesTakenByDefault(), 2);
        const auto shown = session.BoxesShown();
        ASSERT_EQ(shown.size(), 2u);
        EXPECT_EQ(shown[1].caption, "Waiting");
        EXPECT_EQ(shown[1].buttons, plat::BoxButtons::YesNo);
        EXPECT_EQ(shown[1].icon, plat::BoxIcon::Warning);
    }
}

TEST_F(Ui, EscapeSendsTheCancelCommand) {
    onMessage = [](plat::Window w, unsigned m, plat::WParam a) {
        if (m == plat::kMsgCommand && plat::LowWord(a) == plat::kIdCancel)
            plat::EndModalDialog(w, 9);
    };
    EXPECT_EQ(Run([](plat::Window w) { driver::PressEscape(w); }), 9);
    EXPECT_EQ(Count(plat::kMsgCommand, Command(plat::kIdCancel, plat::kNotifyClicked)), 1u);
}

// The keyboard in the tool's main dialog, whose template has two default push buttons (Upgrade,
// then Close) and disabled edits ahead of the first one that takes input. At the dialog's first
// activation the focus goes to the first enabled tab stop; Enter then sends the dialog's default
// button, the last default push button of the template; Tab moves along the tab stops, and Enter
// on a focused push button clicks it; with the default button disabled Enter sends nothing.
namespace keyboard {

constexpr int kPcOctet1 = 1172, kPcOctet4 = 1253, kDevOctet1 = 1132, kUpgrade = 1235, kClose = 8;

struct Step {
    const char* what;
    void (*keys)(plat::Window);
    std::vector<plat::WParam> sent;  // the clicks they send
    int focusedAfter;
};

void Tab(plat::Window w) {
    driver::PressTab(w);
}
void FourTabs(plat::Window w) {
    for (int i = 0; i < 4; ++i) driver::PressTab(w);
}

const std::vector<Step>& Steps() {
    static const std::vector<Step> steps = {
        {"Enter at start", driver::PressEnter, {Command(kClose, plat::kNotifyClicked)}, kPcOctet4},
        {"Tab to the next field", Tab, {}, kDevOctet1},
        {"Tab on to Upgrade", FourTabs, {}, kUpgrade},
        {"Enter on Upgrade",
         driver::PressEnter,
         {Command(kUpgrade, plat::kNotifyClicked)},
         kUpgrade},
        {"Tab to Close", Tab, {}, kClose},
        {"Tab round to the first field", Tab, {}, kPcOctet4},
        {"Escape",
         driver::PressEscape,
         {Command(plat::kIdCancel, plat::kNotifyClicked)},
         kPcOctet4},
    };
    return steps;
}

std::vector<plat::WParam> clicks;
std::vector<std::string> problems;
int ticks = 0;

bool AnyFocus(plat::Window w) {
    for (int id : {kPcOctet1, kPcOctet4, kDevOctet1, kUpgrade, kClose}) {
        if (driver::ControlStateOf(w, id).focused)
            return true;
    }
    return false;
}

void Check(plat::Window w, const char* what, void (*keys)(plat::Window),
           const std::vector<plat::WParam>& sent) {
    clicks.clear();
    keys(w);
    if (clicks != sent)
        problems.push_back(std::string(what) + ": " + std::to_string(clicks.size()) + " clicks");
}

plat::MsgResult Proc(plat::Window w, unsigned m, plat::WParam a, plat::LParam) {
    if (m == plat::kMsgCommand && plat::HighWord(a) == plat::kNotifyClicked)
        clicks.push_back(a);
    // Like the core's procedure: no focus asked for at initialisation (it returns 0).
    if (m != plat::kMsgTimer || a != 1)
        return 0;
    // The first activation comes once the dialog's loop has run dry; the bound ends the wait.
    if (!AnyFocus(w) && ++ticks < 250)
        return 0;
    plat::StopTimer(w, 1);
    for (const Step& step : Steps()) {
        Check(w, step.what, step.keys, step.sent);
        if (!driver::ControlStateOf(w, step.focusedAfter).focused)
            problems.push_back(std::string(step.what) + ": the focus is elsewhere");
    }
    plat::EnableControl(plat::ControlOf(w, kClose), false);
    Check(w, "Enter with Close disabled", driver::PressEnter, {});
    plat::EnableControl(plat::ControlOf(w, kClose), true);
    // A button that is disabled while it has the focus loses it.
    driver::PressTab(w);
    driver::PressTab(w);
    driver::PressTab(w);
    driver::PressTab(w);
    driver::PressTab(w);
    if (!driver::ControlStateOf(w, kUpgrade).focused)
        problems.push_back("five Tabs from the first field do not reach Upgrade");
    plat::EnableControl(plat::ControlOf(w, kUpgrade), false);
    if (driver::ControlStateOf(w, kUpgrade).focused)
        problems.push_back("a disabled button kept the focus");
    plat::EndModalDialog(w, 4);
    return 0;
}

}  // namespace keyboard

TEST(UiKeyboard, TheMainDialogFocusesItsFirstTabStopAndEnterSendsItsDefaultButton) {
    plat::SetDialogTemplates(resources::DialogTemplates());
    driver::Session session;
    keyboard::problems.clear();
    keyboard::ticks = 0;
    const auto result = contract::RunDialog(resources::kDialogMain, keyboard::Proc,
                                            [](plat::Window w) { plat::StartTimer(w, 1, 20); });
    EXPECT_EQ(result, 4);
    EXPECT_EQ(keyboard::problems, std::vector<std::string>{});
}

TEST_F(Ui, AMessagePostedFromAnotherThreadReachesTheDialog) {
    constexpr unsigned kMsg = plat::kMsgUser + 5;
    onMessage = [&](plat::Window w, unsigned m, plat::WParam first) {
        if (m == kMsg)
            plat::EndModalDialog(w, static_cast<plat::MsgResult>(first));
    };
    // 0: not yet posted; 1: posted; 2: refused.
    std::atomic<int> posted{0};
    const auto result = Run([&](plat::Window w) {
        plat::StartThread([w, &posted] { posted = plat::PostToWindow(w, kMsg, 42, 0) ? 1 : 2; });
    });
    EXPECT_TRUE(driver::PumpUntil([&] { return posted.load() != 0; }, 5000));
    EXPECT_EQ(posted.load(), 1);
    EXPECT_EQ(result, 42);
    EXPECT_EQ(Count(kMsg, 42), 1u);
}

TEST_F(Ui, MessagesForAClosedDialogAreRefused) {
    plat::Window closed = nullptr;
    Run([&](plat::Window w) {
        closed = w;
        plat::EndModalDialog(w, 0);
    });
    EXPECT_FALSE(plat::PostToWindow(closed, plat::kMsgUser, 0, 0));
    EXPECT_FALSE(plat::StartTimer(closed, 1, 10));
    EXPECT_TRUE(driver::OpenDialogs().empty());
}

TEST_F(Ui, SettingTextNotifiesLikeWindowsEditControls) {
    Run([](plat::Window w) {
        plat::SetControlText(w, kEdit, "10");                 // single-line: notifies
        plat::SetControlText(w, kStatus, "a");                // multi-line, from code: silent
        EXPECT_TRUE(driver::TypeText(w, kStatus, "b"));       // typed: notifies
        plat::SetControlText(w, kButton, "Run");              // buttons never notify a change
        EXPECT_FALSE(driver::TypeText(w, kButton, "typed"));  // no edit: nothing is typed
        plat::EndModalDialog(w, 0);
    });
    EXPECT_EQ(Count(plat::kMsgCommand, Command(kEdit, plat::kNotifyEditChange)), 1u);
    EXPECT_EQ(Count(plat::kMsgCommand, Command(kStatus, plat::kNotifyEditChange)), 1u);
    EXPECT_EQ(Count(plat::kMsgCommand, Command(kButton, plat::kNotifyEditChange)), 0u);
}

TEST_F(Ui, TypingTakesTheFocusAndTextLimitsAndBufferSizesCutTheText) {
    std::string readBack, typed;
    driver::ControlState afterTyping, pressed;
    Run([&](plat::Window w) {
        plat::Window edit = plat::ControlOf(w, kEdit);
        plat::SetEditLimit(edit, 3);
        plat::SetFocusTo(plat::ControlOf(w, kButton));
        // Only what typing sends (on Windows, the dialog's first activation focuses the edit).
        events.clear();
        EXPECT_TRUE(driver::TypeText(w, kEdit, "12345"));
        typed = plat::GetText(edit, 100);
        afterTyping = driver::ControlStateOf(w, kEdit);
        EXPECT_TRUE(driver::PressButton(w, kButton));  // a click moves the focus to the button
        pressed = driver::ControlStateOf(w, kButton);
        plat::SetText(edit, "abcdef");  // a limit binds the typist, not the program
        readBack = plat::GetText(edit, 5);
        plat::EndModalDialog(w, 0);
    });
    EXPECT_EQ(typed, "123");
    EXPECT_EQ(readBack, "abcd");
    EXPECT_TRUE(afterTyping.exists);
    EXPECT_EQ(afterTyping.text, "123");
    EXPECT_TRUE(afterTyping.focused);
    EXPECT_EQ(Count(plat::kMsgCommand, Command(kEdit, plat::kNotifyEditSetFocus)), 1u);
    EXPECT_TRUE(pressed.focused);
    EXPECT_EQ(Count(plat::kMsgCommand, Command(kEdit, plat::kNotifyEditKillFocus)), 1u);
    EXPECT_EQ(Count(plat::kMsgCommand, Command(kButton, plat::kNotifyClicked)), 1u);
}

TEST_F(Ui, ChoosingAListItemNotifiesAsAnOperatorsChoiceDoes) {
    int selectionSeen = -2;
    onMessage = [&](plat::Window w, unsigned m, plat::WParam a) {
        if (m == plat::kMsgCommand && a == Command(kList, plat::kNotifyListSelChange))
            selectionSeen = plat::ListSelection(plat::ControlOf(w, kList));
    };
    bool badIndex = true;
    std::vector<unsigned> codes;
    Run([&](plat::Window w) {
        plat::Window list = plat::ControlOf(w, kList);
        plat::ListAddItem(list, "first");
        plat::ListAddItem(list, "second");
        badIndex = driver::ChooseListItem(w, kList, 2);
        EXPECT_TRUE(driver::ChooseListItem(w, kList, 1));
        // What the choice sent; a focused list that closes with its dialog sends more on Windows.
        codes = CodesOf(kList);
        plat::EndModalDialog(w, 0);
    });
    EXPECT_FALSE(badIndex);
    EXPECT_EQ(selectionSeen, 1);
    EXPECT_EQ(codes, (std::vector<unsigned>{plat::kNotifyListSetFocus, plat::kNotifyListDropDown,
                                            plat::kNotifyListSelChange, plat::kNotifyListCloseUp}));
}

TEST_F(Ui, ANestedDialogRunsItsOwnLoopWhileTheOwnersTimersGoOn) {
    // The outer dialog opens the inner one when Go is clicked; its timer 4 acts on the inner one.
    plat::MsgResult innerResult = 0;
    bool ownerEnabledDuring = true, ownerEnabledAfter = false;
    int outerTicksDuring = 0;
    std::vector<driver::DialogInfo> during;
    driver::ControlState hidden, off, missing;
    std::vector<bool> refused;
    onMessage = [&](plat::Window w, unsigned m, plat::WParam a) {
        if (m == plat::kMsgCommand && a == Command(kButton, plat::kNotifyClicked)) {
            innerResult = plat::RunModalDialog(kInner, w, InnerProc, 0);
            ownerEnabledAfter = plat::IsControlEnabled(w);
            plat::EndModalDialog(w, 3);
        }
        if (m != plat::kMsgTimer || a != 4)
            return;
        const auto open = driver::OpenDialogs();
        if (open.size() < 2)
            return;
        if (++outerTicksDuring < 3)
            return;
        plat::StopTimer(w, 4);
        during = open;
        plat::Window inner = open.back().window;
        ownerEnabledDuring = plat::IsControlEnabled(w);
        hidden = driver::ControlStateOf(inner, kHidden);
        off = driver::ControlStateOf(inner, kOff);
        missing = driver::ControlStateOf(inner, 999);
        refused = {driver::PressButton(inner, kHidden), driver::PressButton(inner, kOff),
                   driver::PressButton(inner, 999), driver::PressButton(inner, kEdit),
                   driver::TypeText(inner, kEdit, "x")};
        EXPECT_TRUE(driver::PressButton(inner, plat::kIdOk));
    };
    const auto result = Run([](plat::Window w) {
        plat::StartTimer(w, 4, 10);
        EXPECT_TRUE(driver::PressButton(w, kButton));
    });
    EXPECT_EQ(result, 3);
    EXPECT_EQ(innerResult, 5);
    ASSERT_EQ(during.size(), 2u);
    EXPECT_EQ(during[0].templateId, kOuter);
    EXPECT_EQ(during[0].caption, "Test");
    EXPECT_EQ(during[1].templateId, kInner);
    EXPECT_EQ(during[1].caption, "Inner");
    EXPECT_FALSE(ownerEnabledDuring);
    EXPECT_TRUE(ownerEnabledAfter);

    EXPECT_TRUE(hidden.exists);
    EXPECT_EQ(hidden.text, "Hidden");
    EXPECT_FALSE(hidden.visible);
    EXPECT_TRUE(off.exists);
    EXPECT_TRUE(off.visible);
    EXPECT_FALSE(off.enabled);
    EXPECT_FALSE(missing.exists);
    EXPECT_EQ(refused, (std::vector<bool>{false, false, false, false, false}));
    // Of everything pressed in the inner dialog, only OK arrived.
    EXPECT_EQ(innerCommands,
              (std::vector<plat::WParam>{Command(plat::kIdOk, plat::kNotifyClicked)}));
}

TEST_F(Ui, ProgressBarStepsAndStartsAgainPastItsEnd) {
    std::vector<int> seen;
    Run([&](plat::Window w) {
        plat::Window bar = plat::CreateProgressBar(w, plat::ClientRect(w), true);
        plat::ProgressSetRange(bar, 0, 3);
        plat::ProgressSetStep(bar, 1);
        plat::ProgressSetPosition(bar, 0);
        for (int i = 0; i < 5; ++i) {
            plat::ProgressStepIt(bar);
            seen.push_back(plat::ProgressPosition(bar));
        }
        plat::EndModalDialog(w, 0);
    });
    if (contract::UnderWine()) {
        // Wine's bar wraps to low + the overshoot (1, 2); see docs/platform.md.
        seen.resize(3);
        EXPECT_EQ(seen, (std::vector<int>{1, 2, 3}));
    } else {
        EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 0, 1}));
    }
}

}  // namespace
