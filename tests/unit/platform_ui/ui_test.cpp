// The POSIX dialog model and loop: timers, nested message boxes, posted messages, notifications.
#include "platform/ui.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/posix/loop.h"
#include "platform/posix/model.h"
#include "platform/posix/plain.h"
#include "tests/support/first_idle.h"

namespace {

// The two edits differ on purpose: kEdit is single-line, kStatus multi-line and read-only, and the
// notification test depends on that difference.
constexpr int kEdit = 100, kStatus = 101, kButton = 102;
constexpr std::array kControls = {
    plat::ControlTemplate{kEdit, plat::ControlKind::Edit, "", 10, 10, 20, 12, 0},
    plat::ControlTemplate{kStatus, plat::ControlKind::Edit, "", 10, 30, 100, 50,
                          plat::kStyleMultiline | plat::kStyleReadOnly},
    plat::ControlTemplate{kButton, plat::ControlKind::Button, "Go", 10, 90, 40, 14,
                          plat::kStyleDefaultButton},
};
constexpr std::array kTemplates = {
    plat::DialogTemplate{900, "Test", 0, 0, 200, 120, "Arial", 10, 0, kControls},
};

// Keeps just the parts of a message that the tests compare; the window and the second parameter
// are dropped.
struct Event {
    unsigned message;
    plat::WParam first;
    bool operator==(const Event&) const = default;
};

// These are globals because Proc is a plain function and cannot capture a test's locals. SetUp
// clears both for each Ui test.
std::vector<Event> events;
std::function<void(plat::Window, unsigned, plat::WParam)> onMessage;

// A message is recorded before the hook sees it, so it is counted even when the hook closes the
// dialog. The init message is answered with 1 and not recorded.
plat::MsgResult Proc(plat::Window w, unsigned m, plat::WParam a, plat::LParam) {
    if (m == plat::kMsgInitDialog)
        return 1;
    events.push_back({m, a});
    if (onMessage)
        onMessage(w, m, a);
    return 0;
}

using testsupport::FirstIdle;

class Ui : public ::testing::Test {
  protected:
    void SetUp() override {
        plat::SetDialogTemplates(kTemplates);
        events.clear();
        // A hook left from an earlier test would refer to that test's locals, which no longer
        // exist.
        onMessage = nullptr;
    }
    // The agent is a member of the fixture, so the loop has to let go of its pointer before the
    // fixture is destroyed.
    void TearDown() override { plat::posix::SetAgent(nullptr); }

    // Blocks until the dialog ends and returns the code given to EndModalDialog. The action runs
    // with the open dialog's window, and either it or a message it sets off has to end the dialog,
    // or the test hangs.
    plat::MsgResult Run(std::function<void(plat::Window)> act) {
        agent_.act = std::move(act);
        plat::posix::SetAgent(&agent_);
        return plat::RunModalDialog(900, nullptr, Proc, 0);
    }

    static unsigned Count(unsigned message, plat::WParam first) {
        unsigned n = 0;
        for (const Event& e : events) n += (e.message == message && e.first == first) ? 1 : 0;
        return n;
    }

    FirstIdle agent_;
};

TEST_F(Ui, TimersFireInDueOrderAndAStoppedTimerStaysSilent) {
    std::vector<unsigned> order;
    // With exact timing the entries are 1 (20 ms), 1 (40), 2 (50), 1 (60), 3 (90). Timer 1 is
    // stopped at 60 because the list then holds four entries; the size counts all timers, not just
    // this one.
    onMessage = [&](plat::Window w, unsigned m, plat::WParam id) {
        if (m != plat::kMsgTimer)
            return;
        order.push_back(static_cast<unsigned>(id));
        if (id == 1 && order.size() < 3)
            return;  // timer 1 is periodic: let it fire again
        plat::StopTimer(w, static_cast<unsigned>(id));
        if (id == 3)
            plat::EndModalDialog(w, 7);
    };
    const auto result = Run([](plat::Window w) {
        plat::StartTimer(w, 3, 90);
        plat::StartTimer(w, 1, 20);
        plat::StartTimer(w, 2, 50);
        // Started and stopped before it is due at 30 ms, so not a single message from it may
        // arrive.
        plat::StartTimer(w, 9, 30);
        plat::StopTimer(w, 9);
    });
    EXPECT_EQ(result, 7);
    // Lower bounds, since a loop that runs late can change how often timer 1 fires before the
    // others.
    ASSERT_GE(order.size(), 4u);
    EXPECT_EQ(order.front(), 1u);
    EXPECT_EQ(order.back(), 3u);
    EXPECT_EQ(Count(plat::kMsgTimer, 9), 0u);
    EXPECT_GE(Count(plat::kMsgTimer, 1), 2u);
    EXPECT_EQ(Count(plat::kMsgTimer, 2), 1u);
}

TEST_F(Ui, AMessageBoxKeepsTheOwnersTimerFiringAndReturnsTheAnswer) {
    int ticksWhileOpen = 0;
    int boxResult = 0;
    onMessage = [&](plat::Window, unsigned m, plat::WParam id) {
        if (m != plat::kMsgTimer || id != 5)
            return;
        // The timer belongs to the dialog, yet its messages must still reach Proc while
        // ShowMessageBox waits in its nested loop. Without that, nobody would answer the box and
        // the test would hang.
        if (auto* box = plat::posix::OpenMessageBox()) {
            if (++ticksWhileOpen == 3) {
                box->answer = plat::kIdNo;
                // This flag lets ShowMessageBox return the stored answer. The count stops at three
                // because the box is gone by the next tick.
                box->answered = true;
            }
        }
    };
    const auto result = Run([&](plat::Window w) {
        plat::StartTimer(w, 5, 10);
        boxResult =
            plat::ShowMessageBox(w, "Go on?", "Question",
                                 {plat::BoxButtons::YesNo, plat::BoxIcon::Question, true}, 0x0409);
        plat::EndModalDialog(w, 1);
    });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(boxResult, plat::kIdNo);
    EXPECT_EQ(ticksWhileOpen, 3);
}

TEST_F(Ui, AMessagePostedFromAnotherThreadReachesTheDialog) {
    constexpr unsigned kMsg = plat::kMsgUser + 5;
    onMessage = [&](plat::Window w, unsigned m, plat::WParam first) {
        if (m == kMsg)
            plat::EndModalDialog(w, static_cast<plat::MsgResult>(first));
    };
    // Declared outside the action so that it can be joined after Run. Destroying a std::thread
    // that is still joinable ends the process.
    std::thread poster;
    const auto result = Run([&](plat::Window w) {
        // The window is captured by value because the thread may outlive the action's parameter.
        // The 42 travels as the first parameter and comes back as the dialog's result.
        poster = std::thread([w] { EXPECT_TRUE(plat::PostToWindow(w, kMsg, 42, 0)); });
    });
    poster.join();
    EXPECT_EQ(result, 42);
    EXPECT_EQ(Count(kMsg, 42), 1u);
}

TEST_F(Ui, MessagesForAClosedDialogAreRefused) {
    plat::Window closed = nullptr;
    Run([&](plat::Window w) {
        // Keeps the window value beyond the dialog's life. Posting to it or starting a timer on it
        // afterwards must report failure, not queue something that nobody will receive.
        closed = w;
        plat::EndModalDialog(w, 0);
    });
    EXPECT_FALSE(plat::PostToWindow(closed, plat::kMsgUser, 0, 0));
    EXPECT_FALSE(plat::StartTimer(closed, 1, 10));
}

TEST_F(Ui, SettingTextNotifiesLikeWindowsEditControls) {
    Run([](plat::Window w) {
        plat::SetControlText(w, kEdit, "10");                     // single-line: notifies
        plat::SetControlText(w, kStatus, "a");                    // multi-line, from code: silent
        plat::posix::TypeText(plat::ControlOf(w, kStatus), "b");  // typed: notifies
        plat::SetControlText(w, kButton, "Run");                  // buttons never notify a change
        plat::EndModalDialog(w, 0);
    });
    // A change notice packs the control's id and the notification code into one parameter, so the
    // counts can tell the three controls apart.
    const auto change = [](int id) {
        return plat::MakeWParam(static_cast<unsigned>(id), plat::kNotifyEditChange);
    };
    EXPECT_EQ(Count(plat::kMsgCommand, change(kEdit)), 1u);
    // The text of kStatus changes twice, by code and by typing, and the typed change alone may
    // notify.
    EXPECT_EQ(Count(plat::kMsgCommand, change(kStatus)), 1u);
    EXPECT_EQ(Count(plat::kMsgCommand, change(kButton)), 0u);
}

TEST_F(Ui, TextLimitsAndBufferSizesCutTheText) {
    std::string readBack, typed;
    Run([&](plat::Window w) {
        plat::Window edit = plat::ControlOf(w, kEdit);
        plat::SetEditLimit(edit, 3);
        plat::posix::TypeText(edit, "12345");
        typed = plat::GetText(edit, 100);
        plat::SetText(edit, "abcdef");  // a limit binds the typist, not the program
        // The size includes the terminator, so 5 leaves room for four characters of "abcdef".
        readBack = plat::GetText(edit, 5);
        plat::EndModalDialog(w, 0);
    });
    EXPECT_EQ(typed, "123");
    EXPECT_EQ(readBack, "abcd");
}

TEST_F(Ui, ProgressBarStepsAndStartsAgainPastItsEnd) {
    std::vector<int> seen;
    Run([&](plat::Window w) {
        plat::Window bar = plat::CreateProgressBar(w, plat::ClientRect(w), true);
        plat::ProgressSetRange(bar, 0, 3);
        plat::ProgressSetStep(bar, 1);
        plat::ProgressSetPosition(bar, 0);
        // From 0 the steps give 1, 2 and 3. The fourth would pass the upper end of the range and
        // goes back to 0, and the fifth gives 1 again.
        for (int i = 0; i < 5; ++i) {
            plat::ProgressStepIt(bar);
            seen.push_back(plat::ProgressPosition(bar));
        }
        plat::EndModalDialog(w, 0);
    });
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 0, 1}));
}

// A signal from anywhere (here: another thread, while a message box waits) is handled by the loop
// on the dialog's thread, not in the signal handler, and wakes a loop that has nothing else to do.
TEST_F(Ui, ATerminationSignalIsHandledByTheLoopOnItsThread) {
    // The modal loop runs on the thread that calls Run, so this is the thread on which the handler
    // is expected.
    const std::thread::id dialogThread = std::this_thread::get_id();
    std::vector<int> handled;
    std::thread::id handledOn;
    // Registered before the sender starts, because an unhandled SIGTERM would end the test
    // process.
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
        // The signal goes to the whole process, so the system may deliver it on any thread that
        // does not block it. The handler must still run on the dialog's thread. No timer is
        // running here, so it is the signal that has to wake the waiting box.
        sender = std::thread([] { ::kill(::getpid(), SIGTERM); });
        answer = plat::ShowMessageBox(w, "Go on?", "Question",
                                      {plat::BoxButtons::YesNo, plat::BoxIcon::Question, true}, 0);
        plat::EndModalDialog(w, 0);
    });
    sender.join();
    // The handler refers to this test's locals, so it is replaced with an empty one before they go
    // out of scope.
    plat::posix::HandleTerminationSignals({SIGTERM, SIGHUP}, {});
    EXPECT_EQ(handled, std::vector<int>{SIGTERM});
    EXPECT_EQ(handledOn, dialogThread);
    EXPECT_EQ(answer, plat::kIdNo);
}

// Whatever the device or a file says reaches the terminal without a control character: status
// lines, message boxes and dialog captions.
TEST(PlainFrontEnd, TextFromOutsideReachesTheTerminalWithoutControlCharacters) {
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    plat::posix::PlainFrontEnd plain(out);
    plat::WindowObject status;
    status.controlKind = plat::ControlKind::Edit;
    status.style = plat::kStyleMultiline;
    status.text = "Current Firmware Version : 80902_REL9\x1b]0;owned\x07\x1b[2J\r\nnext";
    // The previous text is empty, so both lines count as new and are printed.
    plain.TextChanged(&status, "");
    plat::WindowObject dialog;
    dialog.kind = plat::WindowObject::Kind::Dialog;
    dialog.text = "Caption\x1b[31m";
    plain.DialogOpened(&dialog);
    plat::posix::MessageBoxInfo box;
    // As a raw byte 0x9b can introduce a terminal control sequence. Read as Windows-1252 it is a
    // single angle quotation mark, which the expected output holds as the UTF-8 bytes e2 80 ba.
    box.caption = "Warn\x9b";
    box.text = "line\x1b[H one\r\nline two\x07";
    box.style = {plat::BoxButtons::Ok, plat::BoxIcon::Information, true};
    plain.MessageBoxOpened(box);
    plain.Line("> press \x1b[2JUpgrade");
    // A stream that was written to must be repositioned before it is read.
    std::rewind(out);
    std::string printed;
    // An int holds the result so that EOF stays distinct from every byte value.
    for (int c = std::fgetc(out); c != EOF; c = std::fgetc(out)) printed += static_cast<char>(c);
    std::fclose(out);
    EXPECT_EQ(printed,
              "status: Current Firmware Version : 80902_REL9?]0;owned??[2J\n"
              "status: next\n"
              "dialog: Caption?[31m\n"
              "message box \"Warn\xe2\x80\xba\" (information icon) [OK]\n"
              "  line?[H one\n"
              "  line two?\n"
              "> press ?[2JUpgrade\n");
}

TEST(PlainStatusLines, OnlyWhatTheReaderHasNotSeenIsPrinted) {
    struct Case {
        const char* name;
        std::string before, after;
        std::vector<std::string> printed;
    };
    // Old and new text are matched by their lines. When "a, b, c" becomes "b, c, d" the shared "b,
    // c" is recognised and "d" alone is new. A last line that differs just in its turning mark,
    // "--" to "|", counts as already seen, but one replaced by other words is printed in full.
    const std::vector<Case> cases = {
        {"first line", "", "hello", {"hello"}},
        {"appended line", "a\r\nb", "a\r\nb\r\nc", {"c"}},
        {"mark turns only", "x\r\nCatching ...... --", "x\r\nCatching ...... |", {}},
        {"last line replaced", "x\r\nCatching ...... --", "x\r\nError: stop", {"Error: stop"}},
        {"oldest line dropped", "a\r\nb\r\nc", "b\r\nc\r\nd", {"d"}},
        {"cleared", "a\r\nb", "", {}},
        {"rewritten", "a\r\nb", "z", {"z"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(plat::posix::NewStatusLines(c.before, c.after), c.printed) << c.name;
    }
}

}  // namespace
