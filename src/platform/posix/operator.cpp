#include "platform/posix/operator.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <fstream>

namespace plat::posix {
namespace {

std::string_view Trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

std::string Lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

bool ParseNumber(std::string_view s, int& out) {
    if (s.empty())
        return false;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && p == s.data() + s.size();
}

// A button caption as the operator names it: without the '&' of a keyboard accelerator.
std::string CaptionName(const std::string& caption) {
    std::string out;
    for (char c : caption) {
        if (c != '&')
            out += c;
    }
    return Lower(Trim(out));
}

Window FindControl(Window dialog, ControlKind kind) {
    for (Window c : ControlsOf(dialog)) {
        if (c->controlKind == kind && c->alive)
            return c;
    }
    return nullptr;
}

Window FindButton(Window dialog, const std::string& name) {
    int id = 0;
    const bool byId = ParseNumber(name, id);
    for (Window c : ControlsOf(dialog)) {
        if (c->controlKind != ControlKind::Button)
            continue;
        if (byId ? c->id == id
                 : (CaptionName(c->text) == Lower(name) ||
                    CaptionName(c->resourceText) == Lower(name))) {
            return c;
        }
    }
    return nullptr;
}

}  // namespace

std::optional<OperatorAction> ParseOperatorLine(std::string_view line, std::string& error) {
    error.clear();
    const auto hash = line.find('#');
    if (hash != std::string_view::npos)
        line = line.substr(0, hash);
    line = Trim(line);
    if (line.empty())
        return std::nullopt;
    const auto space = line.find_first_of(" \t");
    const std::string verb = Lower(line.substr(0, space));
    const std::string_view rest =
        space == std::string_view::npos ? std::string_view{} : Trim(line.substr(space));
    OperatorAction a;
    if (verb == "adapter") {
        a.kind = OperatorAction::Kind::Adapter;
        if (!ParseNumber(rest, a.number) || a.number < 1) {
            error = "adapter needs a number from 1";
            return std::nullopt;
        }
    } else if (verb == "set") {
        a.kind = OperatorAction::Kind::Set;
        const auto sp = rest.find_first_of(" \t");
        if (!ParseNumber(rest.substr(0, sp), a.number)) {
            error = "set needs a control id and a text";
            return std::nullopt;
        }
        // The text is everything after the id, blanks inside kept.
        a.text = sp == std::string_view::npos ? std::string() : std::string(Trim(rest.substr(sp)));
    } else if (verb == "press") {
        a.kind = OperatorAction::Kind::Press;
        if (rest.empty()) {
            error = "press needs a button caption or id";
            return std::nullopt;
        }
        a.text = std::string(rest);
    } else if (verb == "answer") {
        a.kind = OperatorAction::Kind::Answer;
        const std::string r = Lower(rest);
        if (r == "ok") {
            a.number = kIdOk;
        } else if (r == "yes") {
            a.number = kIdYes;
        } else if (r == "no") {
            a.number = kIdNo;
        } else if (r == "cancel") {
            a.number = kIdCancel;
        } else {
            error = "answer needs OK, Yes, No or Cancel";
            return std::nullopt;
        }
    } else if (verb == "password") {
        a.kind = OperatorAction::Kind::Password;
        a.text = std::string(rest);
    } else if (verb == "wait") {
        if (Lower(rest) == "idle") {
            a.kind = OperatorAction::Kind::WaitIdle;
        } else if (ParseNumber(rest, a.number) && a.number >= 0) {
            a.kind = OperatorAction::Kind::WaitMs;
        } else {
            error = "wait needs 'idle' or a number of milliseconds";
            return std::nullopt;
        }
    } else {
        error = "unknown action '" + verb + "'";
        return std::nullopt;
    }
    return a;
}

std::string DescribeAction(const OperatorAction& a) {
    switch (a.kind) {
        case OperatorAction::Kind::Adapter:
            return "adapter " + std::to_string(a.number);
        case OperatorAction::Kind::Set:
            return "set " + std::to_string(a.number) + " " + a.text;
        case OperatorAction::Kind::Press:
            return "press " + a.text;
        case OperatorAction::Kind::Answer:
            return std::string("answer ") + BoxButtonName(a.number);
        case OperatorAction::Kind::Password:
            return "password " + std::string(a.text.size(), '*');
        case OperatorAction::Kind::WaitIdle:
            return "wait idle";
        case OperatorAction::Kind::WaitMs:
            return "wait " + std::to_string(a.number);
    }
    return {};
}

ScriptedOperator::ScriptedOperator(std::function<void(const std::string&)> say)
    : say_(std::move(say)) {}

bool ScriptedOperator::LoadScript(const std::string& path, std::string& error) {
    std::ifstream in(path);
    if (!in) {
        error = "cannot read operator script " + path;
        return false;
    }
    std::string line;
    int number = 0;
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

void ScriptedOperator::BoxOpened(MessageBoxInfo& box) {
    const auto offered = BoxButtonIds(box.style.buttons);
    if (!queue_.empty() && queue_.front().kind == OperatorAction::Kind::Answer) {
        const OperatorAction a = queue_.front();
        queue_.pop_front();
        if (std::find(offered.begin(), offered.end(), a.number) != offered.end()) {
            Say("> " + DescribeAction(a));
            box.answer = a.number;
            box.answered = true;
            return;
        }
        Say(std::string("> ") + DescribeAction(a) + ": the box has no such button");
    }
    box.answer = offered.front();
    box.answered = true;
    Say(std::string("> no answer waiting: ") + BoxButtonName(box.answer) + " (default)");
}

int ScriptedOperator::InputDescriptor() {
    return (queue_.empty() && inputFd_ >= 0 && !inputEnded_) ? inputFd_ : -1;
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
            if (a)
                queue_.push_back(std::move(*a));
            if (!why.empty())
                Say("? " + why);
            partialLine_.clear();
        }
        return;
    }
    partialLine_.append(buf, static_cast<std::size_t>(n));
    std::size_t nl;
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

bool ScriptedOperator::Idle() {
    if (queue_.empty() && inputFd_ >= 0 && !inputEnded_) {
        pollfd p{inputFd_, POLLIN, 0};
        if (poll(&p, 1, 0) > 0)
            ReadInput();
        if (queue_.empty() && !inputEnded_)
            return false;  // the loop wakes us when more is typed
    }
    if (queue_.empty()) {
        // End of input: once no run is active, leave.
        if (!RunIsIdle())
            return false;
        Window top = TopDialog();
        if (top == nullptr)
            return false;
        closing_ = true;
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
    // Take the action off the queue before acting, so that a box it opens finds the next one.
    const OperatorAction action = queue_.front();
    const bool waits = action.kind == OperatorAction::Kind::WaitMs ||
                       action.kind == OperatorAction::Kind::WaitIdle ||
                       action.kind == OperatorAction::Kind::Answer;
    if (waits) {
        if (!Execute(action))
            return false;
        queue_.pop_front();
        waitUntil_.reset();
        return true;
    }
    queue_.pop_front();
    Execute(action);
    return true;
}

std::chrono::steady_clock::time_point ScriptedOperator::NextWake() {
    if (waitUntil_)
        return *waitUntil_;
    // While waiting for a run to end, look again now and then.
    if (!queue_.empty() && queue_.front().kind == OperatorAction::Kind::WaitIdle) {
        return std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
    }
    if (queue_.empty() && (inputFd_ < 0 || inputEnded_)) {
        return std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
    }
    return std::chrono::steady_clock::time_point::max();
}

bool ScriptedOperator::Execute(const OperatorAction& a) {
    using K = OperatorAction::Kind;
    switch (a.kind) {
        case K::WaitMs:
            if (!waitUntil_)
                waitUntil_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(a.number);
            return std::chrono::steady_clock::now() >= *waitUntil_;
        case K::WaitIdle:
            return RunIsIdle();
        case K::Answer:
            // Waits for the next box (BoxOpened takes it from the queue).
            return false;
        default:
            break;
    }
    Window top = TopDialog();
    Say("> " + DescribeAction(a));
    if (top == nullptr) {
        Say("? no dialog is open");
        return true;
    }
    switch (a.kind) {
        case K::Adapter: {
            Window list = FindControl(top, ControlKind::DropDownList);
            if (list == nullptr || !ChooseListItem(list, a.number - 1)) {
                Say("? there is no adapter " + std::to_string(a.number));
                return true;
            }
            if (!PressButton(ControlOf(top, kIdOk)))
                Say("? OK cannot be pressed");
            return true;
        }
        case K::Set: {
            Window c = ControlOf(top, a.number);
            if (c == nullptr) {
                Say("? no control " + std::to_string(a.number));
            } else {
                TypeText(c, a.text);
            }
            return true;
        }
        case K::Press: {
            Window b = FindButton(top, a.text);
            if (b == nullptr) {
                Say("? no button '" + a.text + "'");
            } else if (!PressButton(b)) {
                Say("? '" + a.text + "' is disabled");
            }
            return true;
        }
        case K::Password: {
            Window edit = FindControl(top, ControlKind::Edit);
            if (edit == nullptr) {
                Say("? no password field");
                return true;
            }
            TypeText(edit, a.text);
            if (!PressButton(ControlOf(top, kIdOk)))
                Say("? OK cannot be pressed");
            return true;
        }
        default:
            return true;
    }
}

}  // namespace plat::posix
