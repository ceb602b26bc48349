// SPDX-License-Identifier: Apache-2.0
// The operator language and the scripted operator acting on a dialog.
#include "frontend/posix/operator.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "frontend/posix/launcher.h"
#include "platform/posix/model.h"
#include "platform/ui.h"

namespace {

using Kind = plat::OperatorAction::Kind;

TEST(OperatorLanguage, ParsesEveryAction) {
    struct Case {
        const char* line;
        Kind kind;
        int number;
        const char* text;
    };
    const Case cases[] = {
        {"adapter 2", Kind::Adapter, 2, ""},
        {"  set 1253 12  ", Kind::Set, 1253, "12"},
        {"set 1223 two words  # and a comment", Kind::Set, 1223, "two words"},
        {"set 1133", Kind::Set, 1133, ""},
        {"press Upgrade", Kind::Press, 0, "Upgrade"},
        {"press 1235", Kind::Press, 0, "1235"},
        {"PRESS Close", Kind::Press, 0, "Close"},
        {"answer yes", Kind::Answer, plat::kIdYes, ""},
        {"answer No", Kind::Answer, plat::kIdNo, ""},
        {"answer OK", Kind::Answer, plat::kIdOk, ""},
        {"password secret;word", Kind::Password, 0, "secret;word"},
        {"wait idle", Kind::WaitIdle, 0, ""},
        {"wait 250", Kind::WaitMs, 250, ""},
    };
    for (const Case& c : cases) {
        std::string error;
        auto a = plat::ParseOperatorLine(c.line, error);
        ASSERT_TRUE(a.has_value()) << c.line << ": " << error;
        EXPECT_EQ(a->kind, c.kind) << c.line;
        EXPECT_EQ(a->number, c.number) << c.line;
        EXPECT_EQ(a->text, c.text) << c.line;
    }
}

TEST(OperatorLanguage, BlankLinesAndCommentsAreNotActionsAndMistakesAreExplained) {
    const char* quiet[] = {"", "   ", "# just a comment", "\t# indented comment"};
    for (const char* line : quiet) {
        std::string error = "stale";
        EXPECT_FALSE(plat::ParseOperatorLine(line, error).has_value()) << line;
        EXPECT_TRUE(error.empty()) << line;
    }
    const char* wrong[] = {"adapter",      "adapter 0", "adapter x", "set abc def", "press",
                           "answer maybe", "wait",      "wait -5",   "wait soon",   "jump 3"};
    for (const char* line : wrong) {
        std::string error;
        EXPECT_FALSE(plat::ParseOperatorLine(line, error).has_value()) << line;
        EXPECT_FALSE(error.empty()) << line;
    }
}

TEST(OperatorLanguage, ThePasswordIsNeverEchoed) {
    std::string error;
    auto a = plat::ParseOperatorLine("password tulip-secret", error);
    ASSERT_TRUE(a);
    EXPECT_EQ(plat::DescribeAction(*a).find("tulip"), std::string::npos);
}

TEST(LauncherOptions, AcceptsEachOptionAndRefusesTheRest) {
    plat::posix::LauncherOptions o;
    std::string error;
    ASSERT_TRUE(plat::posix::ParseLauncherOptions(
        {"--ui=tui", "--operator=ops.txt", "--registry=a.reg", "--drive-c=/tmp/c",
         "--debug-output=dbg.txt", "--os-version=4.10.9x"},
        o, error))
        << error;
    EXPECT_EQ(o.ui, "tui");
    EXPECT_EQ(o.operatorScript, "ops.txt");
    EXPECT_EQ(o.registryFile, "a.reg");
    EXPECT_EQ(o.driveC, "/tmp/c");
    EXPECT_EQ(o.debugOutput, "dbg.txt");
    ASSERT_TRUE(o.osVersion);
    EXPECT_FALSE(o.osVersion->ntFamily);
    EXPECT_EQ(o.osVersion->major, 4u);
    EXPECT_EQ(o.osVersion->minor, 10u);

    ASSERT_TRUE(plat::posix::ParseLauncherOptions({"--os-version=5.0"}, o, error));
    EXPECT_TRUE(o.osVersion->ntFamily);
    EXPECT_EQ(o.osVersion->minor, 0u);

    EXPECT_EQ(o.timerDivisor, 1u);
    ASSERT_TRUE(plat::posix::ParseLauncherOptions(
        {"--test-timer-divisor=8", "--test-pause-divisor=100"}, o, error))
        << error;
    EXPECT_EQ(o.timerDivisor, 8u);
    EXPECT_EQ(o.pauseDivisor, 100u);

    for (const char* bad :
         {"--ui=gtk", "--registry=", "--os-version=5", "--os-version=x.y", "--verbose", "file",
          "--test-timer-divisor=0", "--test-pause-divisor=x", "--test-timer-divisor=1001"}) {
        EXPECT_FALSE(plat::posix::ParseLauncherOptions({bad}, o, error)) << bad;
    }
}

// A dialog like the main dialog (a hidden list, a field, "Upgrade", Close), with buttons that open
// what the tool opens: a question box, an information box, an information box followed by a
// question box, a login prompt shortly after the press (from a timer, as the device's refusal
// comes later), a run that keeps "Upgrade" disabled, and a dialog that cannot be cancelled.
// Beside it the adapter selection dialog, with a visible list.
constexpr int kMainId = 901, kPromptId = 902, kStubbornId = 904, kSelectId = 905;
constexpr int kList = 1160, kField = 1253, kAsk = 50, kTell = 51, kChain = 52, kLogin = 53,
              kBusy = 54, kStubborn = 55, kUpgrade = 1235, kClose = 8, kPassword = 1172;
constexpr unsigned kLoginTimer = 7;
constexpr std::array kMainControls = {
    plat::ControlTemplate{kList, plat::ControlKind::DropDownList, "", 0, 0, 50, 60,
                          plat::kStyleHidden},
    plat::ControlTemplate{kField, plat::ControlKind::Edit, "", 0, 0, 20, 12, 0},
    plat::ControlTemplate{kAsk, plat::ControlKind::Button, "&Ask", 0, 0, 20, 12, 0},
    plat::ControlTemplate{kTell, plat::ControlKind::Button, "Tell", 0, 0, 20, 12, 0},
    plat::ControlTemplate{kChain, plat::ControlKind::Button, "Chain", 0, 0, 20, 12, 0},
    plat::ControlTemplate{kLogin, plat::ControlKind::Button, "Login", 0, 0, 20, 12, 0},
    plat::ControlTemplate{kBusy, plat::ControlKind::Button, "Busy", 0, 0, 20, 12, 0},
    plat::ControlTemplate{kStubborn, plat::ControlKind::Button, "Stubborn", 0, 0, 20, 12, 0},
    plat::ControlTemplate{kUpgrade, plat::ControlKind::Button, "Upgrade", 0, 0, 20, 12, 0},
    plat::ControlTemplate{kClose, plat::ControlKind::Button, "Close", 0, 0, 20, 12, 0},
};
constexpr std::array kPromptControls = {
    plat::ControlTemplate{kPassword, plat::ControlKind::Edit, "", 0, 0, 20, 12,
                          plat::kStylePassword},
    plat::ControlTemplate{plat::kIdOk, plat::ControlKind::Button, "OK", 0, 0, 20, 12, 0},
};
constexpr std::array kStubbornControls = {
    plat::ControlTemplate{plat::kNoControlId, plat::ControlKind::Static, "Wait", 0, 0, 20, 8, 0},
};
constexpr std::array kSelectControls = {
    plat::ControlTemplate{kList, plat::ControlKind::DropDownList, "", 0, 0, 50, 60, 0},
    plat::ControlTemplate{plat::kIdOk, plat::ControlKind::Button, "OK", 0, 0, 20, 12, 0},
};
constexpr std::array kTemplates = {
    plat::DialogTemplate{kMainId, "Script", 0, 0, 100, 100, "Arial", 10, 0, kMainControls},
    plat::DialogTemplate{kPromptId, "Password", 0, 0, 100, 40, "Arial", 10, 0, kPromptControls},
    plat::DialogTemplate{kStubbornId, "Stubborn", 0, 0, 100, 40, "Arial", 10, 0, kStubbornControls},
    plat::DialogTemplate{kSelectId, "Select", 0, 0, 100, 40, "Arial", 10, 0, kSelectControls},
};

std::vector<std::string> log;

int Ask(plat::Window w, const char* caption) {
    return plat::ShowMessageBox(w, "Sure?", caption,
                                {plat::BoxButtons::YesNo, plat::BoxIcon::Question, true}, 0);
}
void Tell(plat::Window w) {
    plat::ShowMessageBox(w, "Noted.", "Note",
                         {plat::BoxButtons::Ok, plat::BoxIcon::Information, true}, 0);
}

plat::MsgResult PromptProc(plat::Window w, unsigned m, plat::WParam a, plat::LParam) {
    // Only OK with eight characters leaves it; Escape does nothing.
    if (m == plat::kMsgCommand && plat::LowWord(a) == plat::kIdOk) {
        const std::string typed = plat::GetControlText(w, kPassword, 64);
        if (typed.size() >= 8) {
            log.push_back("password " + typed);
            plat::EndModalDialog(w, plat::kIdOk);
        } else {
            plat::ShowMessageBox(w, "Too short", "Error",
                                 {plat::BoxButtons::Ok, plat::BoxIcon::Error, true}, 0);
        }
    }
    return 0;
}

plat::MsgResult StubbornProc(plat::Window, unsigned, plat::WParam, plat::LParam) {
    return 0;
}

plat::MsgResult MainProc(plat::Window w, unsigned m, plat::WParam a, plat::LParam) {
    if (m == plat::kMsgInitDialog) {
        plat::SetControlText(w, kClose, "EXIT");  // the program renames it; the script says Close
        return 1;
    }
    if (m == plat::kMsgTimer && a == kLoginTimer) {
        plat::StopTimer(w, kLoginTimer);
        plat::RunModalDialog(kPromptId, nullptr, PromptProc, 0);
        plat::EnableControl(plat::ControlOf(w, kUpgrade), true);
        return 0;
    }
    if (m != plat::kMsgCommand)
        return 0;
    const unsigned id = plat::LowWord(a), code = plat::HighWord(a);
    if (id == kField && code == plat::kNotifyEditChange) {
        log.push_back("field " + plat::GetControlText(w, kField, 5));
    } else if (id == kAsk) {
        log.push_back(Ask(w, "Warning") == plat::kIdYes ? "yes" : "no");
    } else if (id == kTell) {
        Tell(w);
        log.push_back("told");
    } else if (id == kChain) {
        Tell(w);
        log.push_back(Ask(w, "Then") == plat::kIdYes ? "then yes" : "then no");
    } else if (id == kLogin) {
        // A run that the device's refusal interrupts with the prompt.
        plat::EnableControl(plat::ControlOf(w, kUpgrade), false);
        plat::StartTimer(w, kLoginTimer, 30);
    } else if (id == kBusy) {
        plat::EnableControl(plat::ControlOf(w, kUpgrade), false);
    } else if (id == kStubborn) {
        plat::RunModalDialog(kStubbornId, w, StubbornProc, 0);
    } else if (id == kClose) {
        log.push_back("close");
        plat::EndModalDialog(w, 1);
    }
    return 0;
}

plat::MsgResult SelectProc(plat::Window w, unsigned m, plat::WParam a, plat::LParam) {
    if (m == plat::kMsgInitDialog) {
        plat::ListAddItem(plat::ControlOf(w, kList), "first");
        plat::ListAddItem(plat::ControlOf(w, kList), "second");
    } else if (m == plat::kMsgCommand) {
        const unsigned id = plat::LowWord(a), code = plat::HighWord(a);
        plat::Window list = plat::ControlOf(w, kList);
        if (id == kList && code == plat::kNotifyListSelChange) {
            log.push_back("chose " + plat::ListItemText(list, plat::ListSelection(list)));
        } else if (id == plat::kIdOk) {
            plat::EndModalDialog(w, 1);
            plat::RunModalDialog(kMainId, nullptr, MainProc, 0);
        }
    }
    return 0;
}

// The operator at the controls of the selection dialog (then the main dialog), with what it said,
// whether and why it gave up, and how often the loop asked it to act.
struct Session {
    std::vector<std::string> said;
    std::vector<std::string> gaveUp;
    int idleCalls = 0;
    // A person at a terminal (a pipe stands for it): each time the operator says a line that
    // begins with the first text, the second is typed; after the last the input ends.
    bool atTerminal = false;
    std::vector<std::pair<std::string, std::string>> replies;
    int assumed = 0;

    // Counts the loop's calls, to show that a waiting operator does not keep the loop turning.
    struct Counting : plat::posix::Agent {
        plat::posix::ScriptedOperator* op;
        int* calls;
        void BoxOpened(plat::posix::MessageBoxInfo& box) override { op->BoxOpened(box); }
        bool Idle() override {
            ++*calls;
            return op->Idle();
        }
        std::chrono::steady_clock::time_point NextWake() override { return op->NextWake(); }
        int InputDescriptor() override { return op->InputDescriptor(); }
    };

    void Run(const std::string& script,
             std::chrono::milliseconds timeout = std::chrono::seconds(20), int first = kSelectId) {
        plat::SetDialogTemplates(kTemplates);
        log.clear();
        const std::string path = ::testing::TempDir() + "/ops.txt";
        std::ofstream(path) << script;
        int typing[2] = {-1, -1};
        if (atTerminal) {
            ASSERT_EQ(::pipe(typing), 0);
        }
        std::size_t nextReply = 0;
        plat::posix::ScriptedOperator op([&](const std::string& s) {
            said.push_back(s);
            if (nextReply < replies.size() && s.rfind(replies[nextReply].first, 0) == 0) {
                const std::string line = replies[nextReply++].second + "\n";
                ASSERT_EQ(::write(typing[1], line.data(), line.size()),
                          static_cast<ssize_t>(line.size()));
                if (nextReply == replies.size()) {
                    ::close(typing[1]);
                    typing[1] = -1;
                }
            }
        });
        std::string error;
        ASSERT_TRUE(op.LoadScript(path, error)) << error;
        op.SetTimeout(timeout);
        op.SetAssumedAnswer(assumed);
        if (atTerminal) {
            op.ReadFrom(typing[0]);
            op.SetAtTerminal(true);
        }
        // Where the launcher would end the program, the test closes what is open.
        op.OnGiveUp([&](const std::string& why) {
            gaveUp.push_back(why);
            if (auto* box = plat::posix::OpenMessageBox()) {
                box->answer = plat::posix::BoxButtonIds(box->style.buttons).front();
                box->answered = true;
            }
            for (plat::Window d : plat::posix::OpenDialogs()) plat::EndModalDialog(d, 0);
        });
        Counting agent;
        agent.op = &op;
        agent.calls = &idleCalls;
        plat::posix::SetAgent(&agent);
        plat::RunModalDialog(first, nullptr, first == kSelectId ? SelectProc : MainProc, 0);
        plat::posix::SetAgent(nullptr);
        for (int fd : typing) {
            if (fd >= 0)
                ::close(fd);
        }
    }
    bool Said(const std::string& line) const {
        return std::find(said.begin(), said.end(), line) != said.end();
    }
};

TEST(ScriptedOperator, RunsTheScriptInOrderThenClosesTheDialog) {
    Session s;
    s.Run(
        "adapter 2\nset 1253 77\npress ask\nanswer No\npress Ask\nanswer yes\npress Tell\n"
        "wait 20\n");
    EXPECT_EQ(log,
              (std::vector<std::string>{"chose second", "field 77", "no", "yes", "told", "close"}));
    EXPECT_TRUE(s.gaveUp.empty());
    // The information box had no answer waiting and took its only button.
    EXPECT_TRUE(s.Said("> no answer waiting: OK (default)"));
    EXPECT_TRUE(s.Said("> press Close"));
}

TEST(ScriptedOperator, EachActionWaitsForWhatItActsOn) {
    struct Case {
        const char* name;
        const char* script;
        std::vector<std::string> log;
    };
    const Case cases[] = {
        // The prompt opens a moment after the press; the password waits for it.
        {"password for the prompt",
         "adapter 1\npress Login\npassword secret-1\n",
         {"chose first", "password secret-1", "close"}},
        // A too short password gets the prompt's error box (one button), and the prompt waits.
        {"short password, then a good one",
         "adapter 1\npress Login\npassword short\npassword "
         "long-enough\n",
         {"chose first", "password long-enough", "close"}},
        // Typing into the prompt waits until it is open; then its OK is the one pressed.
        {"set and press wait for their dialog",
         "adapter 2\npress Login\nset 1172 abcdefgh\npress OK\n",
         {"chose second", "password abcdefgh", "close"}},
        // The information box takes OK; the answer waits for the question box after it.
        {"an answer for the box after an information box",
         "adapter 1\npress Chain\nanswer No\n",
         {"chose first", "then no", "close"}},
        // An answer the box does not offer is dropped; the box waits for one it offers.
        {"an answer the box has not",
         "adapter 1\npress Ask\nanswer OK\nanswer Yes\n",
         {"chose first", "yes", "close"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Session s;
        s.Run(c.script);
        EXPECT_EQ(log, c.log);
        EXPECT_TRUE(s.gaveUp.empty()) << s.gaveUp.front();
    }
}

// What can never happen ends the wait at its bound, said once; a question box or the login
// prompt left open at the end of input ends it at once. Either way the loop waits meanwhile
// instead of turning: the operator is asked to act a few times, not thousands.
TEST(ScriptedOperator, AWaitThatCannotEndGivesUpOnceAndTheLoopDoesNotSpin) {
    using namespace std::chrono_literals;
    struct Case {
        const char* name;
        const char* script;
        std::chrono::milliseconds timeout;
        std::string why;
    };
    const Case cases[] = {
        {"answer before the press that opens the box", "answer No\npress Ask\n", 200ms,
         "answer No (script:1) waited for a message box for 200 ms"},
        {"password without a prompt", "password secret-1\n", 200ms,
         "password ******** (script:1) waited for the login prompt for 200 ms"},
        {"no such button", "press Launch\n", 200ms,
         "press Launch (script:1) waited for a dialog with the button 'Launch' for 200 ms"},
        {"no such control", "set 4242 x\n", 200ms,
         "set 4242 x (script:1) waited for a dialog with control 4242 for 200 ms"},
        {"a press while a question box waits for the answer after it",
         "press Ask\npress Close\nanswer Yes\n", 200ms,
         "press Close (script:2) waited for an answer to the message box \"Warning\" for 200 ms"},
        {"a question box that no line of the ended input answers", "press Ask\nwait idle\n", 20s,
         "input ended while the message box \"Warning\" waits for an answer"},
        {"a run that does not end", "press Busy\nwait idle\n", 200ms,
         "wait idle (script:2) waited for the run to end for 200 ms"},
        {"the end of input during a run", "press Busy\n", 200ms,
         "the end of input waited for the run to end for 200 ms"},
        {"a dialog that ignores cancel", "press Stubborn\n", 200ms,
         "the end of input waited for the dialog \"Stubborn\" to close for 200 ms"},
        {"input ends with a question box open", "press Ask\n", 20s,
         "input ended while the message box \"Warning\" waits for an answer"},
        {"input ends with the login prompt open", "press Login\n", 20s,
         "input ended while the login prompt is open"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Session s;
        s.Run(c.script, c.timeout, kMainId);
        ASSERT_EQ(s.gaveUp.size(), 1u);
        EXPECT_EQ(s.gaveUp.front(), c.why);
        EXPECT_EQ(std::count(s.said.begin(), s.said.end(), "? " + c.why), 1);
        EXPECT_LE(std::count(s.said.begin(), s.said.end(), "> cancel"), 1);
        EXPECT_LT(s.idleCalls, 50);
    }
}

// At a terminal nothing is answered for the person: every box without a queued answer asks,
// Enter takes the default it shows, a reply it does not know asks again, and the login prompt
// asks for the password. Unattended, an assumed answer takes a question box.
TEST(ScriptedOperator, AtATerminalEveryBoxAsksThePerson) {
    struct Case {
        const char* name;
        const char* script;
        std::vector<std::pair<std::string, std::string>> replies;
        std::vector<std::string> log;
        std::vector<std::string> said;
    };
    const Case cases[] = {
        {"an information box waits for Enter",
         "press Tell\n",
         {{"? press Enter for OK", ""}},
         {"told", "close"},
         {"? press Enter for OK", "> answer OK"}},
        {"Enter takes the question's default",
         "press Ask\n",
         {{"? answer Yes or No (Enter: Yes)", ""}},
         {"yes", "close"},
         {"> answer Yes"}},
        {"a reply it does not know asks again; a first letter answers",
         "press Ask\n",
         {{"? answer Yes or No", "maybe"}, {"? answer Yes or No", "n"}},
         {"no", "close"},
         {"> answer No"}},
        {"the password is asked for, and again after the prompt's error",
         "press Login\n",
         {{"? type the device login password", "short"},
          {"? press Enter for OK", ""},
          {"? type the device login password", "long-enough-1"}},
         {"password long-enough-1", "close"},
         {"> password *************"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Session s;
        s.atTerminal = true;
        s.replies = c.replies;
        s.Run(c.script, std::chrono::seconds(20), kMainId);
        EXPECT_EQ(log, c.log);
        EXPECT_TRUE(s.gaveUp.empty()) << s.gaveUp.front();
        for (const std::string& line : c.said) EXPECT_TRUE(s.Said(line)) << line;
        EXPECT_FALSE(s.Said("> no answer waiting: OK (default)"));
        for (const std::string& line : s.said)
            EXPECT_EQ(line.find("short"), std::string::npos) << "the password was shown";
    }
}

TEST(ScriptedOperator, AnAssumedAnswerTakesAQuestionThatNobodyAnswers) {
    struct Case {
        int assumed;
        const char* script;
        std::vector<std::string> log;
    };
    const Case cases[] = {
        {plat::kIdNo, "press Ask\n", {"no", "close"}},
        {plat::kIdYes, "press Ask\n", {"yes", "close"}},
        // A queued answer is the script's own: the assumed one does not take its place.
        {plat::kIdYes, "press Ask\nanswer No\n", {"no", "close"}},
        // A box with one button is no question.
        {plat::kIdNo, "press Chain\n", {"then no", "close"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        Session s;
        s.assumed = c.assumed;
        s.Run(c.script, std::chrono::seconds(20), kMainId);
        EXPECT_EQ(log, c.log);
        EXPECT_TRUE(s.gaveUp.empty());
    }
}

TEST(ScriptedOperator, RefusesAScriptWithAMistakeNamingItsLine) {
    const std::string path = ::testing::TempDir() + "/bad.txt";
    std::ofstream(path) << "press Upgrade\nanswer perhaps\n";
    plat::posix::ScriptedOperator op([](const std::string&) {});
    std::string error;
    EXPECT_FALSE(op.LoadScript(path, error));
    EXPECT_NE(error.find(":2:"), std::string::npos) << error;
}

}  // namespace
