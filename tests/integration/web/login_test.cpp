// SPDX-License-Identifier: Apache-2.0
// A refused login: the reader's box, the login password prompt (dialog 159) and the new main
// dialog it opens, in which the typed password reaches the device.
#include "resources/dialogs.h"
#include "shared/catalogue.h"
#include "tests/support/web_fixture.h"
#include "web/login_prompt.h"

namespace {

using webtest::WebTest;
using namespace std::chrono_literals;

// Acts on each dialog once: the first main dialog, the prompt, the new main dialog.
class LoginOperator : public plat::posix::Agent {
  public:
    std::function<void(plat::Window)> first, prompt, second;
    std::vector<plat::posix::MessageBoxInfo> boxes;
    plat::Window firstDialog = nullptr;
    bool promptSeen = false, secondSeen = false;

    void BoxOpened(plat::posix::MessageBoxInfo& box) override {
        box.answered = true;
        box.answer = plat::posix::BoxButtonIds(box.style.buttons).front();
        boxes.push_back(box);
    }
    bool Idle() override {
        plat::Window top = plat::posix::TopDialog();
        if (top == nullptr) {
            return false;
        }
        if (firstDialog == nullptr) {
            firstDialog = top;
            first(top);
            return true;
        }
        if (top->templateId == resources::kDialogLogin && !promptSeen) {
            promptSeen = true;
            prompt(top);
            return true;
        }
        if (top->templateId == resources::kDialogMain && top != firstDialog && !secondSeen) {
            secondSeen = true;
            second(top);
            plat::EndModalDialog(top, 0);
            return true;
        }
        return false;
    }
    std::chrono::steady_clock::time_point NextWake() override {
        return std::chrono::steady_clock::now() + std::chrono::milliseconds(20);
    }
};

class Login : public WebTest {};

TEST_F(Login, ARefusedLoginAsksForThePasswordAndTheNextReadingUsesIt) {
    devsim::Config config = BaseConfig();
    config.webPassword = "12345678";  // the tool still has the built-in one
    StartDevice(config);

    LoginOperator op;
    plat::posix::SetAgent(&op);
    op.first = [&](plat::Window dialog) {
        plat::ProgressSetPosition(PROC_PROF.hProgressBar, 40);
        plat::StartTimer(dialog, timer::kProgressStep, 100000);
        ClearTrace();
        ReadDevice();
        // The whole nested course has ended when the reading returns.
        EXPECT_TRUE(op.promptSeen);
        EXPECT_TRUE(op.secondSeen);
        EXPECT_EQ(PROC_PROF.Run_State, run_state::kIdle);
    };
    op.prompt = [&](plat::Window prompt) {
        // The reader's box came first, the main dialog is ended, the password cleared.
        ASSERT_EQ(op.boxes.size(), 1u);
        EXPECT_EQ(op.boxes[0].text, CatalogueText(msg::kInvalidPassword));
        EXPECT_EQ(op.boxes[0].caption, "Password Error");
        EXPECT_EQ(op.boxes[0].style.icon, plat::BoxIcon::Error);
        EXPECT_TRUE(op.firstDialog->ended);
        EXPECT_EQ(op.firstDialog->result, plat::kIdOk);
        EXPECT_TRUE(PROC_PROF.WebPassword.empty());
        EXPECT_EQ(plat::ProgressPosition(PROC_PROF.hProgressBar), 0);
        EXPECT_EQ(prompt->owner, nullptr);

        plat::Window field = plat::ControlOf(prompt, login_dlg::kPassword);
        ASSERT_NE(field, nullptr);
        EXPECT_TRUE(field->IsPassword());
        // Typed text is taken at once; the 31st character is refused.
        plat::posix::TypeText(field, std::string(31, 'z'));
        EXPECT_EQ(PROC_PROF.WebPassword, std::string(30, 'z'));
        // Seven characters are refused with a box; the field is emptied and has the focus.
        plat::posix::TypeText(field, "1234567");
        EXPECT_EQ(PROC_PROF.WebPassword, "1234567");
        plat::posix::PressButton(plat::ControlOf(prompt, plat::kIdOk));
        ASSERT_EQ(op.boxes.size(), 2u);
        EXPECT_EQ(op.boxes[1].text,
                  "Password should be at least 8 characters ! Please re-input password !");
        EXPECT_EQ(op.boxes[1].caption, "Error");
        EXPECT_EQ(op.boxes[1].owner, prompt);
        EXPECT_FALSE(prompt->ended);
        EXPECT_EQ(plat::GetControlText(prompt, login_dlg::kPassword, 128), "");
        EXPECT_EQ(plat::FocusedControl(), field);
        // Escape and the close box leave it open.
        plat::posix::PressEscape(prompt);
        EXPECT_FALSE(prompt->ended);
        // Eight characters are accepted: the prompt ends and a new main dialog opens.
        plat::posix::TypeText(field, "12345678");
        plat::posix::PressButton(plat::ControlOf(prompt, plat::kIdOk));
        EXPECT_TRUE(prompt->ended);
        EXPECT_EQ(prompt->result, plat::kIdOk);
    };
    op.second = [&](plat::Window dialog) {
        EXPECT_EQ(dialog->owner, nullptr);
        EXPECT_EQ(PROC_PROF.WebPassword, "12345678");
        // The operator presses Upgrade again; here the reading is started directly.
        ClearTrace();
        ReadDevice();
        EXPECT_EQ(webtest::WebClientBoxes(op.boxes).size(), 1u);  // the reader's only
        EXPECT_EQ(PROC_PROF.CompleteFirmwareVersion, config.firmwareVersion);
    };
    plat::RunModalDialog(resources::kDialogMain, nullptr, MainDlgProc, 0);
    plat::posix::SetAgent(nullptr);

    const auto requests = Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0], webtest::StatusPageRequest("127.0.0.2", "YWRtaW46dHVsaXBjYXQ="));
    EXPECT_EQ(requests[1], webtest::StatusPageRequest("127.0.0.2", "YWRtaW46MTIzNDU2Nzg="));
    for (const std::string& line : Trace()) {
        EXPECT_EQ(line.find("12345678"), std::string::npos) << line;
        EXPECT_EQ(line.find("YWRtaW46"), std::string::npos) << line;
    }
}

}  // namespace
