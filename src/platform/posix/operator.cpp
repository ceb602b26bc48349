/*
 * Carries out queued operator actions on the open dialogs and message boxes, one at a time from
 * the front. LoadScript and Add fill the queue; ReadInput adds typed lines once it is empty. Idle
 * drives the work: an open box goes first, then the front action, then the closing of dialogs
 * after the input has ended. An action whose target is not there yet stays in front while Waits
 * times it, and after timeout_ GiveUp stops the operator for good. Done takes an action off
 * together with its deadlines, so the next one starts with a fresh clock.
 */
#include "platform/posix/operator.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>

namespace plat::posix {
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

// A name that reads as a number is compared with control ids alone. Otherwise the shown caption or
// the resource text may match, and the first hit in control order wins. Disabled buttons are found
// too; callers look at `enabled` or at the result of PressButton.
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

}  // namespace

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
    // getline ends the loop at the end of the file and at a read error alike; bad() tells the two
    // apart.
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

// True means that something happened, not that the box is answered: a wrong answer that was
// dropped counts too. With "answer Yes" in front, a Yes/No box takes Yes and uses the action up,
// while a box with only OK gets OK and "answer Yes" stays queued.
bool ScriptedOperator::AnswerBox(MessageBoxInfo& box) {
    const auto offered = BoxButtonIds(box.style.buttons);
    const bool answerNext = !queue_.empty() && queue_.front().kind == OperatorAction::Kind::Answer;
    if (answerNext) {
        // Copied, because Done pops the element that a reference would point to.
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
    return false;
}

void ScriptedOperator::BoxOpened(MessageBoxInfo& box) {
    if (!gaveUp_)
        AnswerBox(box);
}

// While actions are queued the result is -1, so typed lines stay unread until those actions are
// done.
int ScriptedOperator::InputDescriptor() {
    return (queue_.empty() && !InputEnded() && !gaveUp_) ? inputFd_ : -1;
}

void ScriptedOperator::ReadInput() {
    char buf[4096];
    const ssize_t n = read(inputFd_, buf, sizeof buf);
    if (n < 0 && (errno == EAGAIN || errno == EINTR))
        return;
    if (n <= 0) {
        inputEnded_ = true;
        // The last line may come without a newline, and the loop below takes only complete lines.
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
    // One read may bring several lines or part of one: "press Cl" stays in partialLine_ until a
    // later read adds "ose" and the newline. A malformed typed line is reported and skipped; in a
    // script it ends the load.
    while ((nl = partialLine_.find('\n')) != std::string::npos) {
        const std::string line = partialLine_.substr(0, nl);
        partialLine_.erase(0, nl + 1);
        ++inputLine_;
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

// The result is false in every case, so that callers can return it as "not done yet". The clock
// restarts whenever the text changes, so `what` must stay the same through one wait. A timeout_ of
// 30000 ms is reported as "30 s", one of 1500 ms as "1500 ms".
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

// The queue must not be empty here. A waitUntil_ left behind would serve as the deadline of the
// next "wait MS" and end it at once.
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
    if (queue_.empty() && !InputEnded()) {
        pollfd p{inputFd_, POLLIN, 0};
        // A timeout of 0 only looks and does not block the loop.
        if (poll(&p, 1, 0) > 0)
            ReadInput();
    }
    if (MessageBoxInfo* box = OpenMessageBox()) {
        acted = ActOnBox(*box);
    } else if (!queue_.empty()) {
        acted = Execute(queue_.front());
    } else if (InputEnded() && mode_ == Mode::Alone) {
        acted = EndOfInput();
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
    if (queue_.empty()) {
        // More may be typed; at the end of all input nobody is left to answer.
        if (InputEnded() && mode_ == Mode::Alone)
            GiveUp("input ended while " + boxName + " waits for an answer");
        return false;
    }
    const OperatorAction& a = queue_.front();
    // A pause runs on while the box is open: with "wait 500" and then "answer Yes", a Yes/No box
    // stands for half a second before it is answered. Other actions are held back by the box, so
    // their wait is timed.
    if (a.kind == OperatorAction::Kind::WaitMs)
        return Execute(a);
    return Waits(DescribeAction(a) + Source(a) + " waited for an answer to " + boxName);
}

// Handles one dialog a pass; when the top one has closed, a later pass finds the next, or none and
// nothing is left to do.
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

// time_point::max() stands for no deadline. A press that began to wait at second 10 under a
// timeout of 30 s gives second 40, when Idle has to run again for Waits to see that the time is
// up.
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

// Taken by value, since Done pops the queue's front while the action's text and number are still
// needed. True means the action is used up, even if its choice or press failed; false leaves it in
// front for the next pass.
bool ScriptedOperator::Execute(OperatorAction a) {
    using K = OperatorAction::Kind;
    const std::string what = DescribeAction(a) + Source(a);
    Window top = TopDialog();
    switch (a.kind) {
        case K::WaitMs:
            // The deadline is fixed on the first pass and kept by the later ones. A pause does not
            // go through Waits, so it may last longer than timeout_.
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
            // Adapters count from 1 and list items from 0: "adapter 2" chooses item 1. If the
            // choice fails, OK is not pressed and the action is not tried again.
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
            // Only a missing button is waited for; a press that fails is reported and the action
            // is gone.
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
