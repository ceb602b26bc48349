// SPDX-License-Identifier: Apache-2.0
// flashmoor-operator: the scripted operator of the Linux launcher, for the Windows program. It
// starts the program, plays an operator script (frontend/operator_script.h) against its real
// windows from outside, as a person at the screen would, and ends with the program's exit code.
//
//   flashmoor-operator [--operator-timeout=SECONDS] [--linger=MS] SCRIPT [PROGRAM [ARGS...]]
//
// With --linger, each message box is left alone for MS milliseconds after it shows before the
// operator acts on it, so that someone watching (or a camera) sees it. PROGRAM defaults to
// Flashmoor.exe in the current directory, which the program gets as its own. The waiting rules are
// those of the launcher's operator when it is alone at the controls: each action waits for what it
// acts on; while a message box is open every action but answer and wait MS waits for it to be
// answered; a box with one button takes it when no fitting answer is next, a box with a choice
// waits for an answer. At the end of the script the operator waits until no run is active and
// presses Close (in a dialog without one: cancels), once a dialog, and then waits, bounded, for the
// program to end. No wait lasts longer than the timeout (default 300 s); then, or when the script
// has ended while a box with a choice or the login prompt is open, the operator says once what
// waited for what, ends the program as cleanly as the windows allow (boxes answered, Close pressed;
// the process is terminated only when that does not end it in time) and exits with 3.
//
// The program's windows: its visible top-level dialogs (class "#32770"). A dialog is known by
// the controls of one of the program's dialog templates (resources/dialogs.h), which also give a
// button's resource text ("Close" for the button that reads "EXIT"); a message box is the
// system's, with its text in the static 65535 and its buttons at ids 1, 2, 6 and 7. Actions are
// the messages an operator's input causes: BM_CLICK for a button, EM_SETSEL and EM_REPLACESEL for
// typing (the limit of the field holds, and the dialog is told of the change), CB_SETCURSEL with
// the drop-down list's notifications, WM_COMMAND for a box's button and for Escape.
//
// Waiting does not spin: window events of the program (an out-of-context event hook) and its end
// wake the operator, and a coarse timer re-checks in case an event is not delivered.
//
// What the operator sees goes to stdout as the plain front end prints it: dialogs, status-box
// lines, progress in tenths, each message box with its caption, text and buttons, the answers,
// and the actions as "> ..." (a password never shown). Text from the windows is written in UTF-8
// with its control characters replaced.
// The common controls' header needs windows.h first.
// clang-format off
#include <windows.h>
#include <commctrl.h>
// clang-format on
#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "frontend/operator_script.h"
#include "frontend/status_lines.h"
#include "platform/display_text.h"
#include "platform/types.h"
#include "platform/win32/window_facts.h"
#include "resources/dialogs.h"

namespace {

using plat::OperatorAction;
using Kind = OperatorAction::Kind;

constexpr DWORD kRecheckMs = 250;       // the coarse re-check beside the window events
constexpr DWORD kSendBoundMs = 2000;    // a message handled by the program (it may open a box)
constexpr DWORD kReadBoundMs = 500;     // reading a text; the next scan tries again
constexpr DWORD kProgramEndMs = 60000;  // from the last Close to the program's end
constexpr DWORD kCleanEndMs = 30000;    // ending the program after giving up
constexpr int kBoxTextId = 0xFFFF;
constexpr int kStatusBoxId = 1223;
constexpr int kExitGaveUp = 3;
constexpr int kExitUsage = 2;
// The buttons of a message box, in the order the launcher names them ("[Yes] [No]").
constexpr int kBoxButtonOrder[] = {plat::kIdOk, plat::kIdYes, plat::kIdNo, plat::kIdCancel};

// --- Text ----------------------------------------------------------------------------------------

std::string Utf8(const std::wstring& wide) {
    if (wide.empty()) {
        return {};
    }
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                      nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(std::max(n, 0)), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n,
                        nullptr, nullptr);
    return out;
}

// Another process's window text, in UTF-8: WM_GETTEXT crosses processes (GetWindowText does not
// for controls), and the wide form carries every character of the program's code page. Nothing
// while the program is too busy to answer (it pauses on its own thread at times).
std::optional<std::string> ReadText(HWND w) {
    DWORD_PTR length = 0;
    if (SendMessageTimeoutW(w, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, kReadBoundMs, &length) ==
        0) {
        return std::nullopt;
    }
    std::wstring buffer(static_cast<std::size_t>(length) + 1, L'\0');
    DWORD_PTR got = 0;
    if (SendMessageTimeoutW(w, WM_GETTEXT, buffer.size(), reinterpret_cast<LPARAM>(buffer.data()),
                            SMTO_ABORTIFHUNG, kReadBoundMs, &got) == 0) {
        return std::nullopt;
    }
    buffer.resize(std::min<std::size_t>(got, buffer.size()));
    return Utf8(buffer);
}

std::string TextOf(HWND w) {
    return ReadText(w).value_or(std::string());
}

// A number the program's control answers, bounded as a text is read.
std::optional<int> Query(HWND w, UINT message, WPARAM first) {
    DWORD_PTR result = 0;
    if (SendMessageTimeoutA(w, message, first, 0, SMTO_ABORTIFHUNG, kReadBoundMs, &result) == 0) {
        return std::nullopt;
    }
    return static_cast<int>(result);
}

void Say(const std::string& line) {
    const std::string shown = plat::WithoutControls(line, plat::TextEncoding::Utf8);
    std::fputs(shown.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

using plat::win32::IsClass;
using plat::win32::StyleOf;

bool Shown(HWND w) {
    return w != nullptr && (StyleOf(w) & WS_VISIBLE) != 0;
}

// A message handled by the program at once, bounded. Only for what cannot end a dialog: a handler
// that runs inside a sent message may end a dialog whose loop then waits on for a posted one.
LRESULT Send(HWND w, UINT message, WPARAM first, LPARAM second) {
    DWORD_PTR result = 0;
    SendMessageTimeoutA(w, message, first, second, SMTO_NORMAL, kSendBoundMs, &result);
    return static_cast<LRESULT>(result);
}

// --- The program's windows
// ------------------------------------------------------------------------

enum class Role { Dialog, Box };

struct Seen {
    HWND hwnd = nullptr;
    Role role = Role::Dialog;
    unsigned long order = 0;
    const plat::DialogTemplate* dialog = nullptr;  // the template it was made from, if known
    std::string caption;
    std::string status;       // the status box as last printed
    int progressBucket = -1;  // the tenth of the progress bar last printed
    bool answered = false;    // a box the operator has answered, until it closes
    bool present = false;
    DWORD seenAt = 0;  // when it first showed (GetTickCount)
};

// The template whose controls the dialog has, if any (the one with most of them).
const plat::DialogTemplate* TemplateOf(HWND dialog) {
    const plat::DialogTemplate* best = nullptr;
    std::size_t bestCount = 0;
    for (const plat::DialogTemplate& t : resources::DialogTemplates()) {
        std::size_t count = 0;
        bool all = true;
        for (const plat::ControlTemplate& c : t.controls) {
            if (c.id == plat::kNoControlId) {
                continue;
            }
            if (GetDlgItem(dialog, c.id) == nullptr) {
                all = false;
                break;
            }
            ++count;
        }
        if (all && count > bestCount) {
            best = &t;
            bestCount = count;
        }
    }
    return best;
}

bool IsMessageBox(HWND w) {
    if (GetDlgItem(w, kBoxTextId) == nullptr) {
        return false;
    }
    for (const int id : kBoxButtonOrder) {
        HWND b = GetDlgItem(w, id);
        if (Shown(b) && IsClass(b, "Button")) {
            return true;
        }
    }
    return false;
}

std::vector<int> BoxButtons(HWND box) {
    std::vector<int> ids;
    for (const int id : kBoxButtonOrder) {
        HWND b = GetDlgItem(box, id);
        if (Shown(b) && IsClass(b, "Button")) {
            ids.push_back(id);
        }
    }
    return ids;
}

struct Collect {
    DWORD pid;
    std::vector<HWND> found;
};

BOOL CALLBACK CollectWindow(HWND w, LPARAM parameter) {
    auto* c = reinterpret_cast<Collect*>(parameter);
    DWORD pid = 0;
    GetWindowThreadProcessId(w, &pid);
    if (pid == c->pid && IsWindowVisible(w) && IsClass(w, "#32770")) {
        c->found.push_back(w);
    }
    return TRUE;
}

const char* ResourceText(const Seen& dialog, int id) {
    if (dialog.dialog == nullptr) {
        return "";
    }
    for (const plat::ControlTemplate& c : dialog.dialog->controls) {
        if (c.id == id) {
            return c.text;
        }
    }
    return "";
}

struct ButtonSearch {
    const Seen* dialog;
    std::string name;
    bool byId;
    int id;
    HWND found;
};

BOOL CALLBACK MatchButton(HWND c, LPARAM parameter) {
    auto* s = reinterpret_cast<ButtonSearch*>(parameter);
    if (!IsClass(c, "Button") || (StyleOf(c) & BS_TYPEMASK) == BS_GROUPBOX) {
        return TRUE;
    }
    const int id = GetDlgCtrlID(c);
    const bool match = s->byId ? id == s->id
                               : plat::ButtonCalled(TextOf(c), s->name) ||
                                     plat::ButtonCalled(ResourceText(*s->dialog, id), s->name);
    if (match) {
        s->found = c;
        return FALSE;
    }
    return TRUE;
}

HWND FindButton(const Seen& dialog, const std::string& name) {
    ButtonSearch search{&dialog, name, false, 0, nullptr};
    search.byId = plat::ParseOperatorNumber(name, search.id);
    EnumChildWindows(dialog.hwnd, MatchButton, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

struct ChildSearch {
    const char* className;
    LONG style;  // every bit of it set, 0 for any
    HWND found;
};

BOOL CALLBACK MatchChild(HWND c, LPARAM parameter) {
    auto* s = reinterpret_cast<ChildSearch*>(parameter);
    if (IsClass(c, s->className) && (StyleOf(c) & s->style) == s->style && Shown(c)) {
        s->found = c;
        return FALSE;
    }
    return TRUE;
}

HWND FindChild(HWND dialog, const char* className, LONG style = 0) {
    ChildSearch search{className, style, nullptr};
    EnumChildWindows(dialog, MatchChild, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// The login prompt is the dialog with a password field.
HWND PasswordField(HWND dialog) {
    return FindChild(dialog, "Edit", ES_PASSWORD);
}

// --- The operator
// ---------------------------------------------------------------------------------

class Operator {
  public:
    Operator(std::deque<OperatorAction> script, DWORD timeoutMs, DWORD lingerMs)
        : queue_(std::move(script)), timeoutMs_(timeoutMs), lingerMs_(lingerMs) {}

    // Plays the script against the started program; the exit code to end with.
    int Play(HANDLE process, DWORD pid);

  private:
    void Scan();
    void Announce(Seen& w);
    Seen* TopDialog();
    Seen* OpenBox();
    bool RunIsIdle();
    bool Step();
    bool AnswerBox(Seen& box);
    bool ActOnBox(Seen& box);
    bool EndOfInput();
    bool Execute(OperatorAction a);
    bool Waits(const std::string& what);
    void Done();
    void GiveUp(const std::string& why);
    void Answer(Seen& box, int id);
    bool Press(HWND button);
    // Input as the system delivers it, posted; returns once the program has taken it in.
    void Post(HWND w, UINT message, WPARAM first, LPARAM second);
    void Type(HWND control, const std::string& text);
    // Until the next event, the coarse re-check or the given deadline (GetTickCount).
    void WaitForChange(std::optional<DWORD> until);
    int EndProgram();

    std::deque<OperatorAction> queue_;
    DWORD timeoutMs_;
    DWORD lingerMs_;
    std::optional<DWORD> lingerUntil_;  // the end of a box's linger
    HANDLE process_ = nullptr;
    DWORD pid_ = 0;
    std::vector<Seen> windows_;
    unsigned long opened_ = 0;
    bool gaveUp_ = false;
    bool waitedNow_ = false;
    std::string waiting_;
    DWORD waitingSince_ = 0;
    std::optional<DWORD> waitUntil_;  // the end of a "wait MS"
    HWND closeTried_ = nullptr;       // the dialog the end of input acted on
    std::optional<DWORD> closedAt_;   // when the end of input last pressed Close or cancelled
};

std::string Source(const OperatorAction& a) {
    return a.source.empty() ? std::string() : " (" + a.source + ")";
}

void Operator::Announce(Seen& w) {
    if (w.role == Role::Dialog) {
        Say("dialog: " + w.caption);
        return;
    }
    std::string buttons;
    for (const int id : BoxButtons(w.hwnd)) {
        buttons += std::string(buttons.empty() ? "" : " ") + "[" + plat::BoxButtonName(id) + "]";
    }
    Say("message box \"" + w.caption + "\" " + buttons);
    for (const std::string& line : plat::SplitStatusLines(TextOf(GetDlgItem(w.hwnd, kBoxTextId)))) {
        Say("  " + line);
    }
}

void Operator::Scan() {
    Collect collect{pid_, {}};
    EnumWindows(CollectWindow, reinterpret_cast<LPARAM>(&collect));
    for (Seen& w : windows_) w.present = false;
    // Windows enumerate from the top of the z-order: the newest of those seen at once come first.
    for (auto it = collect.found.rbegin(); it != collect.found.rend(); ++it) {
        HWND h = *it;
        auto known = std::find_if(windows_.begin(), windows_.end(),
                                  [&](const Seen& w) { return w.hwnd == h; });
        if (known != windows_.end()) {
            known->present = true;
            continue;
        }
        Seen w;
        w.hwnd = h;
        w.present = true;
        w.order = ++opened_;
        w.seenAt = GetTickCount();
        w.dialog = TemplateOf(h);
        w.role = w.dialog == nullptr && IsMessageBox(h) ? Role::Box : Role::Dialog;
        w.caption = TextOf(h);
        Announce(w);
        windows_.push_back(std::move(w));
    }
    for (auto it = windows_.begin(); it != windows_.end();) {
        if (!it->present) {
            if (it->role == Role::Dialog) {
                Say("dialog closed: " + it->caption);
            }
            it = windows_.erase(it);
            continue;
        }
        Seen& w = *it++;
        if (w.role != Role::Dialog) {
            continue;
        }
        const std::optional<std::string> caption = ReadText(w.hwnd);
        if (caption && *caption != w.caption) {
            w.caption = *caption;
            Say("dialog: " + *caption);
        }
        HWND status = GetDlgItem(w.hwnd, kStatusBoxId);
        if (const std::optional<std::string> text = status ? ReadText(status) : std::nullopt) {
            for (const std::string& line : plat::NewStatusLines(w.status, *text)) {
                Say("status: " + line);
            }
            w.status = *text;
        }
        HWND bar = FindChild(w.hwnd, PROGRESS_CLASSA);
        const auto low = bar ? Query(bar, PBM_GETRANGE, TRUE) : std::nullopt;
        const auto high = low ? Query(bar, PBM_GETRANGE, FALSE) : std::nullopt;
        const auto pos = high ? Query(bar, PBM_GETPOS, 0) : std::nullopt;
        if (pos) {
            const int range = *high - *low;
            const int tenth = range >= 10 ? range / 10 : 1;
            const int bucket = (*pos - *low) / tenth;
            if (bucket != w.progressBucket) {
                w.progressBucket = bucket;
                Say("progress: " + std::to_string(*pos) + "/" + std::to_string(*high));
            }
        }
    }
}

Seen* Operator::TopDialog() {
    Seen* top = nullptr;
    for (Seen& w : windows_) {
        if (w.role == Role::Dialog && (top == nullptr || w.order > top->order)) {
            top = &w;
        }
    }
    return top;
}

Seen* Operator::OpenBox() {
    Seen* box = nullptr;
    for (Seen& w : windows_) {
        if (w.role == Role::Box && !w.answered && (box == nullptr || w.order > box->order)) {
            box = &w;
        }
    }
    return box;
}

bool Operator::RunIsIdle() {
    if (OpenBox() != nullptr) {
        return false;
    }
    Seen* top = TopDialog();
    if (top == nullptr) {
        return true;
    }
    HWND upgrade = FindButton(*top, "upgrade");
    return upgrade == nullptr || IsWindowEnabled(upgrade) != FALSE;
}

void Operator::Post(HWND w, UINT message, WPARAM first, LPARAM second) {
    PostMessageA(w, message, first, second);
    // Until the program waits for input again (or has opened a box that does).
    WaitForInputIdle(process_, kSendBoundMs);
}

void Operator::Answer(Seen& box, int id) {
    box.answered = true;
    Post(box.hwnd, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
         reinterpret_cast<LPARAM>(GetDlgItem(box.hwnd, id)));
    Say(std::string("answered: ") + plat::BoxButtonName(id));
}

bool Operator::Press(HWND button) {
    if (button == nullptr || IsWindowEnabled(button) == FALSE || !Shown(button)) {
        return false;
    }
    Post(button, BM_CLICK, 0, 0);
    return true;
}

void Operator::Type(HWND control, const std::string& text) {
    if (IsClass(control, "Edit")) {
        // As typing over the whole field: the field's limit holds and the dialog hears of it.
        Send(control, EM_SETSEL, 0, -1);
        Send(control, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text.c_str()));
    } else {
        Send(control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
    }
}

bool Operator::AnswerBox(Seen& box) {
    const std::vector<int> offered = BoxButtons(box.hwnd);
    const bool answerNext = !queue_.empty() && queue_.front().kind == Kind::Answer;
    if (answerNext) {
        const OperatorAction a = queue_.front();
        if (std::find(offered.begin(), offered.end(), a.number) != offered.end()) {
            Done();
            Say("> " + plat::DescribeAction(a));
            Answer(box, a.number);
            return true;
        }
        if (offered.size() > 1) {
            // A mistake of the script: the box goes on waiting for an answer it offers.
            Done();
            Say("> " + plat::DescribeAction(a) + ": the box has no such button");
            return true;
        }
    }
    if (offered.size() == 1) {
        if (answerNext) {
            Say(std::string("> no answer for this box: ") + plat::BoxButtonName(offered.front()) +
                " (" + plat::DescribeAction(queue_.front()) + " waits for the next box)");
        } else {
            Say(std::string("> no answer waiting: ") + plat::BoxButtonName(offered.front()) +
                " (default)");
        }
        Answer(box, offered.front());
        return true;
    }
    return false;
}

bool Operator::ActOnBox(Seen& box) {
    const DWORD lingerEnd = box.seenAt + lingerMs_;
    if (static_cast<LONG>(GetTickCount() - lingerEnd) < 0) {
        lingerUntil_ = lingerEnd;
        return false;
    }
    lingerUntil_.reset();
    if (AnswerBox(box)) {
        return true;
    }
    const std::string boxName = "the message box \"" + box.caption + "\"";
    if (queue_.empty()) {
        // At the end of the script nobody is left to answer.
        GiveUp("input ended while " + boxName + " waits for an answer");
        return false;
    }
    const OperatorAction& a = queue_.front();
    if (a.kind == Kind::WaitMs) {
        return Execute(a);
    }
    return Waits(plat::DescribeAction(a) + Source(a) + " waited for an answer to " + boxName);
}

bool Operator::EndOfInput() {
    Seen* top = TopDialog();
    if (top == nullptr) {
        // Before the first dialog shows, or after the last has gone while the program ends.
        return Waits(closedAt_ ? "the end of input waited for the program to end"
                               : "the end of input waited for a dialog");
    }
    if (PasswordField(top->hwnd) != nullptr) {
        GiveUp("input ended while the login prompt is open");
        return false;
    }
    if (!RunIsIdle()) {
        return Waits("the end of input waited for the run to end");
    }
    // One press or cancel for each dialog; if it stays open, that is waited for, not repeated.
    if (top->hwnd == closeTried_) {
        return Waits("the end of input waited for the dialog \"" + top->caption + "\" to close");
    }
    closeTried_ = top->hwnd;
    closedAt_ = GetTickCount();
    HWND close = FindButton(*top, "close");
    if (close != nullptr && IsWindowEnabled(close) != FALSE) {
        Say("> press Close");
        Press(close);
    } else {
        Say("> cancel");
        Post(top->hwnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
             reinterpret_cast<LPARAM>(GetDlgItem(top->hwnd, IDCANCEL)));
    }
    return true;
}

bool Operator::Waits(const std::string& what) {
    const DWORD now = GetTickCount();
    waitedNow_ = true;
    // After the last Close the program's end has a bound of its own, which the timeout cannot
    // shorten: the run end may still close connections.
    const DWORD limit = what == "the end of input waited for the program to end"
                            ? std::max(timeoutMs_, kProgramEndMs)
                            : timeoutMs_;
    if (what != waiting_) {
        waiting_ = what;
        waitingSince_ = now;
    } else if (now - waitingSince_ >= limit) {
        GiveUp(what + " for " +
               (limit % 1000 == 0 ? std::to_string(limit / 1000) + " s"
                                  : std::to_string(limit) + " ms"));
    }
    return false;
}

void Operator::Done() {
    queue_.pop_front();
    waiting_.clear();
    waitUntil_.reset();
}

void Operator::GiveUp(const std::string& why) {
    if (gaveUp_) {
        return;
    }
    gaveUp_ = true;
    Say("? " + why);
    std::fprintf(stderr, "flashmoor-operator: the operator gave up: %s\n", why.c_str());
}

bool Operator::Execute(OperatorAction a) {
    const std::string what = plat::DescribeAction(a) + Source(a);
    Seen* top = TopDialog();
    switch (a.kind) {
        case Kind::WaitMs:
            if (!waitUntil_) {
                waitUntil_ = GetTickCount() + static_cast<DWORD>(a.number);
            }
            if (static_cast<LONG>(GetTickCount() - *waitUntil_) < 0) {
                return false;
            }
            Done();
            return true;
        case Kind::WaitIdle:
            if (!RunIsIdle()) {
                return Waits(what + " waited for the run to end");
            }
            Done();
            return true;
        case Kind::Answer:
            return Waits(what + " waited for a message box");
        case Kind::Adapter: {
            HWND list = top != nullptr ? FindChild(top->hwnd, "ComboBox") : nullptr;
            if (list == nullptr) {
                return Waits(what + " waited for the adapter selection dialog");
            }
            Done();
            Say("> " + plat::DescribeAction(a));
            const int index = a.number - 1;
            if (index >= Send(list, CB_GETCOUNT, 0, 0) || IsWindowEnabled(list) == FALSE) {
                Say("? there is no adapter " + std::to_string(a.number));
                return true;
            }
            // The list opens, the choice is made in it, and it closes: CB_SETCURSEL is silent.
            const int id = GetDlgCtrlID(list);
            auto notify = [&](unsigned code) {
                Post(top->hwnd, WM_COMMAND, MAKEWPARAM(id, code), reinterpret_cast<LPARAM>(list));
            };
            notify(CBN_DROPDOWN);
            Send(list, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
            notify(CBN_SELCHANGE);
            notify(CBN_CLOSEUP);
            if (!IsWindow(top->hwnd) || !Press(GetDlgItem(top->hwnd, IDOK))) {
                Say("? OK cannot be pressed");
            }
            return true;
        }
        case Kind::Set: {
            HWND c = top != nullptr ? GetDlgItem(top->hwnd, a.number) : nullptr;
            if (c == nullptr) {
                return Waits(what + " waited for a dialog with control " +
                             std::to_string(a.number));
            }
            Done();
            Say("> " + plat::DescribeAction(a));
            Type(c, a.text);
            return true;
        }
        case Kind::Press: {
            HWND b = top != nullptr ? FindButton(*top, a.text) : nullptr;
            if (b == nullptr) {
                return Waits(what + " waited for a dialog with the button '" + a.text + "'");
            }
            Done();
            Say("> " + plat::DescribeAction(a));
            if (!Press(b)) {
                Say("? '" + a.text + "' is disabled");
            }
            return true;
        }
        case Kind::Password: {
            HWND field = top != nullptr ? PasswordField(top->hwnd) : nullptr;
            if (field == nullptr) {
                return Waits(what + " waited for the login prompt");
            }
            Done();
            Say("> " + plat::DescribeAction(a));
            Type(field, a.text);
            if (!Press(GetDlgItem(top->hwnd, IDOK))) {
                Say("? OK cannot be pressed");
            }
            return true;
        }
    }
    return false;
}

bool Operator::Step() {
    waitedNow_ = false;
    bool acted = false;
    if (Seen* box = OpenBox()) {
        acted = ActOnBox(*box);
    } else if (!queue_.empty()) {
        acted = Execute(queue_.front());
    } else {
        acted = EndOfInput();
    }
    if (!waitedNow_) {
        waiting_.clear();
    }
    return acted;
}

void CALLBACK WindowEvent(HWINEVENTHOOK, DWORD, HWND, LONG, LONG, DWORD, DWORD) {
    // Waking is all: the next scan looks at the windows themselves.
}

void Operator::WaitForChange(std::optional<DWORD> until) {
    DWORD wait = kRecheckMs;
    const DWORD now = GetTickCount();
    if (until) {
        const auto left = static_cast<LONG>(*until - now);
        wait = std::min<DWORD>(wait, left > 0 ? static_cast<DWORD>(left) : 0);
    }
    MsgWaitForMultipleObjects(1, &process_, FALSE, wait, QS_ALLINPUT);
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        DispatchMessageA(&msg);
    }
}

// After giving up: the boxes answered with the choice that stops (No, Cancel, else OK), Close
// pressed once the run has ended, a bounded wait, and only then the process terminated.
int Operator::EndProgram() {
    const DWORD start = GetTickCount();
    HWND closePressed = nullptr;
    while (WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) {
        if (GetTickCount() - start >= kCleanEndMs) {
            Say("? the program did not end: it is terminated");
            TerminateProcess(process_, kExitGaveUp);
            WaitForSingleObject(process_, kSendBoundMs);
            return kExitGaveUp;
        }
        Scan();
        if (Seen* box = OpenBox()) {
            const std::vector<int> offered = BoxButtons(box->hwnd);
            int id = offered.empty() ? plat::kIdOk : offered.front();
            for (const int stop : {plat::kIdNo, plat::kIdCancel}) {
                if (std::find(offered.begin(), offered.end(), stop) != offered.end()) {
                    id = stop;
                    break;
                }
            }
            Answer(*box, id);
            continue;
        }
        Seen* top = TopDialog();
        if (top != nullptr && top->hwnd != closePressed) {
            HWND close = FindButton(*top, "close");
            if (close != nullptr && IsWindowEnabled(close) != FALSE) {
                closePressed = top->hwnd;
                Press(close);
            } else if (close == nullptr && PasswordField(top->hwnd) == nullptr) {
                closePressed = top->hwnd;
                Post(top->hwnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
            }
        }
        WaitForChange(start + kCleanEndMs);
    }
    return kExitGaveUp;
}

int Operator::Play(HANDLE process, DWORD pid) {
    process_ = process;
    pid_ = pid;
    const DWORD flags = WINEVENT_OUTOFCONTEXT | WINEVENT_SKIPOWNPROCESS;
    HWINEVENTHOOK objects = SetWinEventHook(EVENT_OBJECT_CREATE, EVENT_OBJECT_VALUECHANGE, nullptr,
                                            WindowEvent, pid, 0, flags);
    HWINEVENTHOOK system = SetWinEventHook(EVENT_SYSTEM_FOREGROUND, EVENT_SYSTEM_DIALOGEND, nullptr,
                                           WindowEvent, pid, 0, flags);
    while (!gaveUp_ && WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) {
        Scan();
        if (Step() || gaveUp_) {
            continue;
        }
        std::optional<DWORD> until = waitUntil_;
        if (lingerUntil_) {
            until = until ? (static_cast<LONG>(*lingerUntil_ - *until) < 0 ? *lingerUntil_ : *until)
                          : *lingerUntil_;
        }
        if (!waiting_.empty()) {
            const DWORD end = waitingSince_ + timeoutMs_;
            until = until ? (static_cast<LONG>(end - *until) < 0 ? end : *until) : end;
        }
        WaitForChange(until);
    }
    int code = kExitGaveUp;
    if (gaveUp_) {
        code = EndProgram();
    } else {
        Scan();
        DWORD exitCode = 0;
        GetExitCodeProcess(process_, &exitCode);
        code = static_cast<int>(exitCode);
    }
    for (HWINEVENTHOOK hook : {objects, system}) {
        if (hook != nullptr) {
            UnhookWinEvent(hook);
        }
    }
    return code;
}

// --- Start
// ----------------------------------------------------------------------------------------

bool LoadScript(const std::string& path, std::deque<OperatorAction>& out, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read operator script " + path;
        return false;
    }
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        std::string why;
        auto a = plat::ParseOperatorLine(line, why);
        if (!why.empty()) {
            error = path + ":" + std::to_string(number) + ": " + why;
            return false;
        }
        if (a) {
            a->source = "script:" + std::to_string(number);
            out.push_back(std::move(*a));
        }
    }
    return true;
}

// A command line as the C runtime of the started program splits it again.
std::string Quoted(const std::string& argument) {
    if (!argument.empty() && argument.find_first_of(" \t\"") == std::string::npos) {
        return argument;
    }
    std::string out = "\"";
    std::size_t backslashes = 0;
    for (const char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        out.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, '\\');
    return out + "\"";
}

int Usage() {
    std::fprintf(
        stderr,
        "usage: flashmoor-operator [--operator-timeout=SECONDS] [--linger=MS] SCRIPT [PROGRAM "
        "[ARGS...]]\n");
    return kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
    // Lines end in a line feed alone, as the launcher's do.
    _setmode(_fileno(stdout), _O_BINARY);
    DWORD timeoutMs = 300'000;
    DWORD lingerMs = 0;
    int at = 1;
    const std::string timeoutOption = "--operator-timeout=";
    const std::string lingerOption = "--linger=";
    for (; at < argc && std::string(argv[at]).rfind("--", 0) == 0; ++at) {
        const std::string option = argv[at];
        int number = 0;
        if (option.rfind(timeoutOption, 0) == 0 &&
            plat::ParseOperatorNumber(option.substr(timeoutOption.size()), number) && number > 0 &&
            number <= 86'400) {
            timeoutMs = static_cast<DWORD>(number) * 1000;
        } else if (option.rfind(lingerOption, 0) == 0 &&
                   plat::ParseOperatorNumber(option.substr(lingerOption.size()), number) &&
                   number >= 0 && number <= 60'000) {
            lingerMs = static_cast<DWORD>(number);
        } else {
            std::fprintf(stderr, "flashmoor-operator: unusable option %s\n", option.c_str());
            return Usage();
        }
    }
    if (at >= argc) {
        return Usage();
    }
    std::deque<OperatorAction> script;
    std::string error;
    if (!LoadScript(argv[at], script, error)) {
        std::fprintf(stderr, "flashmoor-operator: %s\n", error.c_str());
        return kExitUsage;
    }
    ++at;
    const std::string program = at < argc ? argv[at++] : "Flashmoor.exe";
    char full[MAX_PATH] = {};
    if (GetFullPathNameA(program.c_str(), sizeof full, full, nullptr) == 0) {
        std::fprintf(stderr, "flashmoor-operator: no program %s\n", program.c_str());
        return kExitUsage;
    }
    std::string commandLine = Quoted(full);
    for (; at < argc; ++at) commandLine += " " + Quoted(argv[at]);
    std::vector<char> line(commandLine.begin(), commandLine.end());
    line.push_back('\0');
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    if (!CreateProcessA(full, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &started)) {
        std::fprintf(stderr, "flashmoor-operator: cannot start %s (error %lu)\n", full,
                     static_cast<unsigned long>(GetLastError()));
        return kExitUsage;
    }
    CloseHandle(started.hThread);
    Operator op(std::move(script), timeoutMs, lingerMs);
    const int code = op.Play(started.hProcess, started.dwProcessId);
    CloseHandle(started.hProcess);
    return code;
}
