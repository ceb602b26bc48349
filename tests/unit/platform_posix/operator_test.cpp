// The operator language and the scripted operator acting on a dialog.
#include "platform/posix/operator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "platform/posix/launcher.h"
#include "platform/posix/model.h"
#include "platform/ui.h"

namespace {

using Kind = plat::posix::OperatorAction::Kind;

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
        auto a = plat::posix::ParseOperatorLine(c.line, error);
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
        EXPECT_FALSE(plat::posix::ParseOperatorLine(line, error).has_value()) << line;
        EXPECT_TRUE(error.empty()) << line;
    }
    const char* wrong[] = {"adapter",      "adapter 0", "adapter x", "set abc def", "press",
                           "answer maybe", "wait",      "wait -5",   "wait soon",   "jump 3"};
    for (const char* line : wrong) {
        std::string error;
        EXPECT_FALSE(plat::posix::ParseOperatorLine(line, error).has_value()) << line;
        EXPECT_FALSE(error.empty()) << line;
    }
}

TEST(OperatorLanguage, ThePasswordIsNeverEchoed) {
    std::string error;
    auto a = plat::posix::ParseOperatorLine("password tulip-secret", error);
    ASSERT_TRUE(a);
    EXPECT_EQ(plat::posix::DescribeAction(*a).find("tulip"), std::string::npos);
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

    for (const char* bad :
         {"--ui=gtk", "--registry=", "--os-version=5", "--os-version=x.y", "--verbose", "file"}) {
        EXPECT_FALSE(plat::posix::ParseLauncherOptions({bad}, o, error)) << bad;
    }
}

// A dialog with a list, an edit field and buttons, driven by a script.
constexpr int kList = 1160, kField = 1253, kAsk = 50, kClose = 8;
constexpr std::array kControls = {
    plat::ControlTemplate{kList, plat::ControlKind::DropDownList, "", 0, 0, 50, 60, 0},
    plat::ControlTemplate{kField, plat::ControlKind::Edit, "", 0, 0, 20, 12, 0},
    plat::ControlTemplate{kAsk, plat::ControlKind::Button, "&Ask", 0, 0, 20, 12, 0},
    plat::ControlTemplate{kClose, plat::ControlKind::Button, "Close", 0, 0, 20, 12, 0},
    plat::ControlTemplate{plat::kIdOk, plat::ControlKind::Button, "OK", 0, 0, 20, 12, 0},
};
constexpr std::array kTemplates = {
    plat::DialogTemplate{901, "Script", 0, 0, 100, 100, "Arial", 10, 0, kControls}};

std::vector<std::string> log;

plat::MsgResult ScriptProc(plat::Window w, unsigned m, plat::WParam a, plat::LParam) {
    if (m == plat::kMsgInitDialog) {
        plat::Window list = plat::ControlOf(w, kList);
        plat::ListAddItem(list, "first");
        plat::ListAddItem(list, "second");
        plat::SetControlText(w, kClose, "EXIT");  // the program renames it; the script says Close
        return 1;
    }
    if (m != plat::kMsgCommand)
        return 0;
    const unsigned id = plat::LowWord(a), code = plat::HighWord(a);
    if (id == kList && code == plat::kNotifyListSelChange) {
        log.push_back("chose " +
                      plat::ListItemText(plat::ControlOf(w, kList),
                                         plat::ListSelection(plat::ControlOf(w, kList))));
    } else if (id == kField && code == plat::kNotifyEditChange) {
        log.push_back("field " + plat::GetControlText(w, kField, 5));
    } else if (id == kAsk) {
        const int r = plat::ShowMessageBox(
            w, "Sure?", "Warning", {plat::BoxButtons::YesNo, plat::BoxIcon::Question, true}, 0);
        log.push_back(r == plat::kIdYes ? "yes" : "no");
    } else if (id == plat::kIdOk) {
        log.push_back("ok");
    } else if (id == kClose) {
        log.push_back("close");
        plat::EndModalDialog(w, 1);
    }
    return 0;
}

TEST(ScriptedOperator, RunsTheScriptThenClosesTheDialog) {
    plat::SetDialogTemplates(kTemplates);
    log.clear();
    const std::string path = ::testing::TempDir() + "/ops.txt";
    std::ofstream(path) << "adapter 2\nset 1253 77\npress ask\nanswer No\npress Ask\n# second box: "
                           "default\nwait 20\n";
    std::vector<std::string> said;
    plat::posix::ScriptedOperator op([&](const std::string& s) { said.push_back(s); });
    std::string error;
    ASSERT_TRUE(op.LoadScript(path, error)) << error;
    plat::posix::SetAgent(&op);
    EXPECT_EQ(plat::RunModalDialog(901, nullptr, ScriptProc, 0), 1);
    plat::posix::SetAgent(nullptr);
    // The second Ask had no answer waiting ("answer No" was used by the first): default Yes.
    EXPECT_EQ(log,
              (std::vector<std::string>{"chose second", "ok", "field 77", "no", "yes", "close"}));
    EXPECT_NE(std::find(said.begin(), said.end(), "> no answer waiting: Yes (default)"),
              said.end());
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
