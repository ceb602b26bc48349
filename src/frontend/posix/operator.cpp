// SPDX-License-Identifier: Apache-2.0
#include "frontend/posix/operator.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace plat::posix {
namespace {

// What `help` lists, as --help does.
constexpr const char* kActionHelp[] = {
    "? actions:",
    "?   press NAME|ID            press a button (press Upgrade, press Close)",
    "?   answer OK|Yes|No|Cancel  answer the next message box",
    "?   password TEXT            type the device login password into its prompt, press OK",
    "?   adapter N                choose the N-th adapter in the selection dialog, press OK",
    "?   set ID TEXT              type TEXT into control ID of the open dialog",
    "?   wait idle                wait until no run is active",
    "?   wait MS                  wait MS milliseconds",
    "?   help                     list these actions",
};

}  // namespace

namespace {

// The first control of the kind that an operator can see.
Window FindControl(Window dialog, ControlKind kind) {
    for (Window c : ControlsOf(dialog)) {
        if (c->controlKind == kind && c->alive && c->visible)
            return c;
    }
    return nullptr;
}

// The login prompt is the dialog with a password field.
Window PasswordField(Window dialog) {
    for (Window c : ControlsOf(dialog)) {
        if (c->alive && c->IsPassword())
            return c;
    }
    return nullptr;
}

// Where an action came from, for what the operator says about it: " (script:3)".
std::string Source(const OperatorAction& a) {
    return a.source.empty() ? std::string() : " (" + a.source + ")";
}

Window FindButton(Window dialog, const std::string& name) {
    int id = 0;
    const bool byId = ParseOperatorNumber(name, id);
    for (Window c : ControlsOf(dialog)) {
        if (c->controlKind != ControlKind::Button)
            continue;
        if (byId ? c->id == id
                 : (ButtonCalled(c->text, name) || ButtonCalled(c->resourceText, name))) {
            return c;
        }
    }
    return nullptr;
}

std::string ButtonList(const std::vector<int>& ids) {
    std::string list;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (i > 0)
            list += i + 1 == ids.size() ? " or " : ", ";
        list += BoxButtonName(ids[i]);
    }
    return list;
}

// A person's reply to a box: Enter for the default, a button's name or first letter, or an
// `answer` line. 0 when the line names none of the offered buttons.
int ReplyToBox(const std::string& line, const std::vector<int>& offered) {
    std::string word;
    for (char c : line) {
        if (!std::isspace(static_cast<unsigned char>(c)))
            word += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    if (word.empty())
        return offered.front();
    if (word.rfind("answer", 0) == 0 && word.size() > 6)
        word.erase(0, 6);
    for (int id : offered) {
        std::string name = BoxButtonName(id);
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (word == name || (word.size() == 1 && word[0] == name[0]))
            return id;
    }
    return 0;
}

struct SavedTerminal {
    bool saved = false;
    termios settings{};
};

SavedTerminal& Saved() {
    static SavedTerminal saved;
    return saved;
}

}  // namespace

void SetTerminalEcho(bool on) {
    if (!isatty(STDIN_FILENO))
        return;
    SavedTerminal& s = Saved();
    if (!on) {
        termios t{};
        if (tcgetattr(STDIN_FILENO, &t) != 0)
            return;
        if (!s.saved) {
            s.settings = t;
            s.saved = true;
            std::atexit(RestoreTerminalEcho);
        }
        t.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        t.c_lflag |= ECHONL;  // the Enter that ends the password still moves to a new line
        tcsetattr(STDIN_FILENO, TCSANOW, &t);
        return;
    }
    RestoreTerminalEcho();
}

void RestoreTerminalEcho() {
    SavedTerminal& s = Saved();
    if (s.saved)
        tcsetattr(STDIN_FILENO, TCSANOW, &s.settings);
}

ScriptedOperator::ScriptedOperator(std::function<void(const std::string&)> say, Mode mode)
    : say_(std::move(say)), mode_(mode) {}

bool ScriptedOperator::LoadScript(const std::string& path, std::string& error) {
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) {
        error = "cannot read operator script " + path + ": it is a directory";
        return false;
    }
    std::ifstream in(path);
    if (!in) {
        error = "cannot read operator script " + path;
        return false;
    }
    std::string line;
    int number = 0;
    try {
        while (std::getline(in, line)) {
            ++number;
            std::string why;
            auto a = ParseOperatorLine(line, why);
            if (!why.empty()) {
                error = path + ":" + std::to_string(number) + ": " + why;
                return false;
            }
            if (a) {
                a->source = "script:" + std::to_string(number);
                queue_.push_back(std::move(*a));
            }
        }
    } catch (const std::exception&) {
        error = "cannot read operator script " + path;
        return false;
    }
    if (in.bad()) {
        error = "cannot read operator script " + path;
        return false;
    }
    return true;
}

void ScriptedOperator::Add(OperatorAction action) {
    queue_.push_back(std::move(action));
}

bool ScriptedOperator::RunIsIdle() {
    if (OpenMessageBox() != nullptr)
        return false;
    Window top = TopDialog();
    if (top == nullptr)
        return true;
    Window upgrade = FindButton(top, "upgrade");
    return upgrade == nullptr || upgrade->enabled;
}

bool ScriptedOperator::AnswerQueued() const {
    return std::any_of(queue_.begin(), queue_.end(), [](const OperatorAction& a) {
        return a.kind == OperatorAction::Kind::Answer;
    });
}

bool ScriptedOperator::AnswerBox(MessageBoxInfo& box) {
    const auto offered = BoxButtonIds(box.style.buttons);
    const bool answerNext = !queue_.empty() && queue_.front().kind == OperatorAction::Kind::Answer;
    if (answerNext) {
        const OperatorAction a = queue_.front();
        if (std::find(offered.begin(), offered.end(), a.number) != offered.end()) {
            Done();
            Say("> " + DescribeAction(a));
            box.answer = a.number;
            box.answered = true;
            return true;
        }
        if (offered.size() > 1) {
            // A mistake of the script: the box goes on waiting for an answer it offers.
            Done();
            Say("> " + DescribeAction(a) + ": the box has no such button");
            return true;
        }
    }
    if (offered.size() == 1 && (mode_ == Mode::Alone || answerNext)) {
        // A person at the terminal reads the box and closes it.
        if (atTerminal_ && !answerNext)
            return false;
        box.answer = offered.front();
        box.answered = true;
        if (answerNext) {
            Say(std::string("> no answer for this box: ") + BoxButtonName(box.answer) + " (" +
                DescribeAction(queue_.front()) + " waits for the next box)");
        } else {
            Say(std::string("> no answer waiting: ") + BoxButtonName(box.answer) + " (default)");
        }
        return true;
    }
    if (offered.size() > 1 && assumedAnswer_ != 0 && !AnswerQueued() &&
        std::find(offered.begin(), offered.end(), assumedAnswer_) != offered.end()) {
        box.answer = assumedAnswer_;
        box.answered = true;
        Say(std::string("> answer ") + BoxButtonName(box.answer) + " (assumed)");
        return true;
    }
    return false;
}

void ScriptedOperator::AskBox(MessageBoxInfo& box) {
    if (asked_ == &box)
        return;
    asked_ = &box;
    const auto offered = BoxButtonIds(box.style.buttons);
    if (offered.size() == 1) {
        Say(std::string("? press Enter for ") + BoxButtonName(offered.front()));
    } else {
        Say("? answer " + ButtonList(offered) + " (Enter: " + BoxButtonName(offered.front()) + ")");
    }
}

bool ScriptedOperator::AskPassword(Window dialog) {
    if (passwordAsked_ == dialog)
        return false;
    passwordAsked_ = dialog;
    SetTerminalEcho(false);
    Say("? type the device login password (it is not shown) and press Enter");
    return true;
}

bool ScriptedOperator::TakeReply(const std::string& line) {
    if (passwordAsked_ != nullptr) {
        SetTerminalEcho(true);
        const bool stillOpen = TopDialog() == passwordAsked_ && OpenMessageBox() == nullptr;
        passwordAsked_ = nullptr;
        if (!stillOpen)
            return false;
        OperatorAction a;
        a.kind = OperatorAction::Kind::Password;
        a.text = line;
        a.source = "terminal";
        queue_.push_front(std::move(a));
        return true;
    }
    if (asked_ == nullptr)
        return false;
    MessageBoxInfo* box = OpenMessageBox();
    if (box != asked_) {
        asked_ = nullptr;
        return false;
    }
    const auto offered = BoxButtonIds(box->style.buttons);
    const int id = ReplyToBox(line, offered);
    if (id == 0) {
        Say("? answer " + ButtonList(offered) + " (Enter: " + BoxButtonName(offered.front()) + ")");
        return true;
    }
    asked_ = nullptr;
    OperatorAction a;
    a.kind = OperatorAction::Kind::Answer;
    a.number = id;
    a.source = "terminal";
    queue_.push_front(std::move(a));
    return true;
}

void ScriptedOperator::ShowAdapterNumbers() {
    Window top = TopDialog();
    if (top == nullptr || top == listShown_)
        return;
    Window list = FindControl(top, ControlKind::DropDownList);
    if (list == nullptr || list->items.empty())
        return;
    listShown_ = top;
    for (std::size_t i = 0; i < list->items.size(); ++i)
        Say("  adapter " + std::to_string(i + 1) + ": " + list->items[i].text);
}

void ScriptedOperator::BoxOpened(MessageBoxInfo& box) {
    if (!gaveUp_)
        AnswerBox(box);
}

int ScriptedOperator::InputDescriptor() {
    // Read ahead of the queue: lines join it in order, and the end of input is known as soon as
    // it comes (a question that nothing queued will answer then ends the run at once).
    return (!InputEnded() && !gaveUp_) ? inputFd_ : -1;
}

void ScriptedOperator::ReadInput() {
    char buf[4096];
    const ssize_t n = read(inputFd_, buf, sizeof buf);
    if (n < 0 && (errno == EAGAIN || errno == EINTR))
        return;
    if (n <= 0) {
        inputEnded_ = true;
        if (!partialLine_.empty()) {
            std::string why;
            auto a = ParseOperatorLine(partialLine_, why);
            if (a) {
                a->source = "stdin:" + std::to_string(++inputLine_);
                queue_.push_back(std::move(*a));
            }
            if (!why.empty())
                Say("? " + why);
            partialLine_.clear();
        }
        return;
    }
    partialLine_.append(buf, static_cast<std::size_t>(n));
    std::size_t nl;
    while ((nl = partialLine_.find('\n')) != std::string::npos) {
        std::string line = partialLine_.substr(0, nl);
        partialLine_.erase(0, nl + 1);
        ++inputLine_;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (TakeReply(line))
            continue;
        if (line.find_first_not_of(" \t") != std::string::npos &&
            line.substr(line.find_first_not_of(" \t"), 4) == "help" &&
            line.find_first_not_of(" \t", line.find_first_not_of(" \t") + 4) == std::string::npos) {
            for (const char* help : kActionHelp) Say(help);
            continue;
        }
        std::string why;
        auto a = ParseOperatorLine(line, why);
        if (a) {
            a->source = "stdin:" + std::to_string(inputLine_);
            queue_.push_back(std::move(*a));
        } else if (!why.empty()) {
            Say("? " + why);
        }
    }
}

bool ScriptedOperator::Waits(const std::string& what) {
    const Clock::time_point now = Clock::now();
    waitedNow_ = true;
    if (what != waiting_) {
        waiting_ = what;
        waitingSince_ = now;
    } else if (now - waitingSince_ >= timeout_) {
        const long long ms = timeout_.count();
        GiveUp(what + " for " +
               (ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms"));
    }
    return false;
}

void ScriptedOperator::Done() {
    queue_.pop_front();
    waiting_.clear();
    waitUntil_.reset();
}

void ScriptedOperator::GiveUp(const std::string& why) {
    if (gaveUp_)
        return;
    gaveUp_ = true;
    waiting_.clear();
    waitUntil_.reset();
    Say("? " + why);
    if (giveUp_)
        giveUp_(why);
}

bool ScriptedOperator::Idle() {
    if (gaveUp_)
        return false;
    waitedNow_ = false;
    bool acted = false;
    if (InputDescriptor() >= 0) {
        pollfd p{inputFd_, POLLIN, 0};
        if (poll(&p, 1, 0) > 0)
            ReadInput();
    }
    if (mode_ == Mode::Alone)
        ShowAdapterNumbers();
    if (MessageBoxInfo* box = OpenMessageBox()) {
        acted = ActOnBox(*box);
    } else if (!queue_.empty()) {
        acted = Execute(queue_.front());
    } else if (InputEnded() && mode_ == Mode::Alone) {
        acted = EndOfInput();
    } else if (atTerminal_ && mode_ == Mode::Alone) {
        Window top = TopDialog();
        if (top != nullptr && PasswordField(top) != nullptr) {
            acted = AskPassword(top);
        } else if (top != nullptr && top != prompted_ && RunIsIdle()) {
            // A person at the terminal is told once per dialog that it waits for them.
            prompted_ = top;
            Say("? type an action (press Upgrade, press Close; help lists them)");
        }
    }
    // Nothing waits any more: no deadline is left to wake the loop for.
    if (!waitedNow_)
        waiting_.clear();
    // Giving up changes what the program does next (its dialogs may have been ended).
    return acted || gaveUp_;
}

bool ScriptedOperator::ActOnBox(MessageBoxInfo& box) {
    if (AnswerBox(box))
        return true;
    const std::string boxName = "the message box \"" + box.caption + "\"";
    if (mode_ == Mode::Alone && !AnswerQueued()) {
        // At the end of all input nobody is left to answer; a person at the terminal is asked.
        if (InputEnded()) {
            GiveUp("input ended while " + boxName + " waits for an answer");
            return false;
        }
        if (atTerminal_) {
            AskBox(box);
            return false;
        }
    }
    if (queue_.empty()) {
        // More may come through the input, within the bound.
        if (mode_ == Mode::Alone)
            return Waits(boxName + " waited for an answer");
        return false;
    }
    const OperatorAction& a = queue_.front();
    if (a.kind == OperatorAction::Kind::WaitMs)
        return Execute(a);
    return Waits(DescribeAction(a) + Source(a) + " waited for an answer to " + boxName);
}

bool ScriptedOperator::EndOfInput() {
    Window top = TopDialog();
    if (top == nullptr)
        return false;
    if (PasswordField(top) != nullptr) {
        GiveUp("input ended while the login prompt is open");
        return false;
    }
    if (!RunIsIdle())
        return Waits("the end of input waited for the run to end");
    // One press or cancel for each dialog; if it stays open, that is waited for, not repeated.
    if (top == closeTried_)
        return Waits("the end of input waited for the dialog \"" + top->text + "\" to close");
    closeTried_ = top;
    Window close = FindButton(top, "close");
    if (close != nullptr && close->enabled) {
        Say("> press Close");
        PressButton(close);
    } else {
        Say("> cancel");
        PressEscape(top);
    }
    return true;
}

std::chrono::steady_clock::time_point ScriptedOperator::NextWake() {
    Clock::time_point wake = Clock::time_point::max();
    if (gaveUp_)
        return wake;
    if (waitUntil_)
        wake = *waitUntil_;
    if (!waiting_.empty())
        wake = std::min(wake, waitingSince_ + timeout_);
    return wake;
}

bool ScriptedOperator::Execute(OperatorAction a) {
    using K = OperatorAction::Kind;
    const std::string what = DescribeAction(a) + Source(a);
    Window top = TopDialog();
    switch (a.kind) {
        case K::WaitMs:
            if (!waitUntil_)
                waitUntil_ = Clock::now() + std::chrono::milliseconds(a.number);
            if (Clock::now() < *waitUntil_)
                return false;
            Done();
            return true;
        case K::WaitIdle:
            if (!RunIsIdle())
                return Waits(what + " waited for the run to end");
            Done();
            return true;
        case K::Answer:
            return Waits(what + " waited for a message box");
        case K::Adapter: {
            Window list = top != nullptr ? FindControl(top, ControlKind::DropDownList) : nullptr;
            if (list == nullptr)
                return Waits(what + " waited for the adapter selection dialog");
            // Off the queue before acting, so that a box the action opens finds the next one.
            Done();
            Say("> " + DescribeAction(a));
            if (!ChooseListItem(list, a.number - 1)) {
                Say("? there is no adapter " + std::to_string(a.number));
                return true;
            }
            if (!PressButton(ControlOf(top, kIdOk)))
                Say("? OK cannot be pressed");
            return true;
        }
        case K::Set: {
            Window c = top != nullptr ? ControlOf(top, a.number) : nullptr;
            if (c == nullptr)
                return Waits(what + " waited for a dialog with control " +
                             std::to_string(a.number));
            Done();
            Say("> " + DescribeAction(a));
            TypeText(c, a.text);
            return true;
        }
        case K::Press: {
            Window b = top != nullptr ? FindButton(top, a.text) : nullptr;
            if (b == nullptr)
                return Waits(what + " waited for a dialog with the button '" + a.text + "'");
            Done();
            Say("> " + DescribeAction(a));
            if (!PressButton(b))
                Say("? '" + a.text + "' is disabled");
            return true;
        }
        case K::Password: {
            Window field = top != nullptr ? PasswordField(top) : nullptr;
            if (field == nullptr)
                return Waits(what + " waited for the login prompt");
            Done();
            Say("> " + DescribeAction(a));
            TypeText(field, a.text);
            if (!PressButton(ControlOf(top, kIdOk)))
                Say("? OK cannot be pressed");
            return true;
        }
    }
    return false;
}

}  // namespace plat::posix
