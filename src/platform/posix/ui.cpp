// SPDX-License-Identifier: Apache-2.0
// Windows and messages on POSIX: the dialog model, the message queue, window timers, message
// boxes and the event loop (loop.h describes the order of its work).
#include "platform/ui.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <deque>
#include <map>
#include <mutex>
#include <set>

#include "platform/posix/loop.h"
#include "platform/posix/model.h"
#include "platform/posix/settings.h"

namespace plat {
namespace {

using Clock = std::chrono::steady_clock;

struct Posted {
    Window window;
    unsigned message;
    WParam first;
    LParam second;
};

struct Timer {
    unsigned periodMs = 0;
    Clock::time_point due;
    std::uint64_t serial = 0;  // identifies the arming, so a restarted timer is not fired twice
};

struct State {
    std::span<const DialogTemplate> templates;
    // Keeping dead dialogs lets code that still holds a Window read its alive flag; freeing the
    // object would leave that pointer dangling.
    std::vector<std::unique_ptr<WindowObject>> dialogs;  // every dialog ever made; dead ones stay
    std::vector<Window> openOrder;
    // Points to locals of the ShowMessageBox calls now running, innermost last; each call adds its
    // box and removes it before returning.
    std::vector<posix::MessageBoxInfo*> boxes;
    std::map<std::pair<Window, unsigned>, Timer> timers;
    std::uint64_t timerSerial = 0;
    Window focus = nullptr;
    posix::FrontEnd* frontEnd = nullptr;
    posix::Agent* agent = nullptr;

    std::mutex queueMutex;  // guards queue and live
    std::deque<Posted> queue;
    // Lets PostToWindow check a window from another thread under the mutex, since the alive flags
    // are not guarded by it.
    std::set<Window> live;
    int wakePipe[2] = {-1, -1};

    // Termination signals (loop.h, step 0).
    int signalPipe[2] = {-1, -1};
    std::function<void(int)> onSignal;
    // Set while a signal handler runs, since that handler may itself run the loop.
    bool deliveringSignal = false;

    // The agent descriptor that poll reported as hung up, or -1. It is cleared when an agent is
    // set.
    int hungUpAgentFd = -1;
};

// The write end of the signal pipe, as the signal handler sees it: set before any handler is
// installed, never changed while one is.
int signalPipeWrite = -1;

// Runs in signal context, so it only writes a byte, which is allowed there, and restores errno for
// the code it interrupted. The pipe does not block: if it is full the byte is lost, but the
// program does not hang.
void NoteSignal(int signalNumber) {
    const int savedErrno = errno;
    const auto byte = static_cast<unsigned char>(signalNumber);
    [[maybe_unused]] const ssize_t r = write(signalPipeWrite, &byte, 1);
    errno = savedErrno;
}

// Built at first use, so it is ready even for a caller that runs during static initialisation.
State& S() {
    static State state;
    return state;
}

void EnsureWakePipe() {
    State& s = S();
    if (s.wakePipe[0] >= 0)
        return;
    if (pipe2(s.wakePipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        // Both ends stay at -1, and poll() ignores a negative descriptor, so the loop still runs,
        // without wake-ups from other threads. The next call tries again.
        s.wakePipe[0] = s.wakePipe[1] = -1;
    }
}

bool IsLive(Window w) {
    State& s = S();
    std::lock_guard lock(s.queueMutex);
    return w != nullptr && s.live.count(w) != 0;
}

// A control stands for the dialog that holds it, so callers may pass either one.
Window DialogOf(Window w) {
    if (w == nullptr)
        return nullptr;
    return w->kind == WindowObject::Kind::Dialog ? w : w->parent;
}

bool Reachable(Window c) {
    return c != nullptr && c->alive && c->enabled && c->visible;
}

bool IsPushButton(Window c) {
    return c != nullptr && c->kind == WindowObject::Kind::Control &&
           c->controlKind == ControlKind::Button;
}

// Calls the dialog's procedure directly, on the caller's stack. Controls have no procedure of
// their own here: a message for one goes to its dialog, with the dialog as the window. A dead
// dialog gives 0.
MsgResult Dispatch(Window w, unsigned message, WParam first, LParam second) {
    Window dialog = DialogOf(w);
    if (dialog == nullptr || !dialog->alive || dialog->proc == nullptr)
        return 0;
    return dialog->proc(dialog, message, first, second);
}

void NotifyParent(Window control, unsigned code) {
    if (control == nullptr || control->parent == nullptr)
        return;
    // The first parameter packs the control's id with the notification code and the second carries
    // the control itself, in the manner of a Windows command message.
    Dispatch(control->parent, kMsgCommand, MakeWParam(static_cast<unsigned>(control->id), code),
             reinterpret_cast<LParam>(control));
}

// To be called after the text has been changed, with the earlier text; the front end hears nothing
// if the two are equal.
void NotifyTextChanged(Window w, const std::string& before) {
    if (S().frontEnd != nullptr && before != w->text)
        S().frontEnd->TextChanged(w, before);
}

// Leaving the live set comes first, so that no further message is accepted for the dialog;
// messages already queued are dropped by DispatchPosted(). The object itself remains in the list
// of dialogs.
void DestroyDialog(Window dialog) {
    State& s = S();
    {
        std::lock_guard lock(s.queueMutex);
        s.live.erase(dialog);
        for (auto& c : dialog->controls) s.live.erase(c.get());
    }
    // Timers are found through DialogOf(), which also catches those set on a control of the
    // dialog.
    for (auto it = s.timers.begin(); it != s.timers.end();) {
        it = (DialogOf(it->first.first) == dialog) ? s.timers.erase(it) : std::next(it);
    }
    if (s.focus != nullptr && DialogOf(s.focus) == dialog)
        s.focus = nullptr;
    dialog->alive = false;
    for (auto& c : dialog->controls) c->alive = false;
}

const DialogTemplate* FindTemplate(int id) {
    for (const DialogTemplate& t : S().templates) {
        if (t.id == id)
            return &t;
    }
    return nullptr;
}

Window BuildDialog(const DialogTemplate& t, Window owner, DialogProc proc) {
    State& s = S();
    auto dialog = std::make_unique<WindowObject>();
    dialog->kind = WindowObject::Kind::Dialog;
    dialog->templateId = t.id;
    dialog->proc = proc;
    dialog->owner = owner;
    dialog->text = t.caption != nullptr ? t.caption : "";
    dialog->resourceText = dialog->text;
    dialog->rect = {t.x, t.y, t.x + t.cx, t.y + t.cy};
    for (const ControlTemplate& ct : t.controls) {
        auto c = std::make_unique<WindowObject>();
        c->kind = WindowObject::Kind::Control;
        c->parent = dialog.get();
        c->id = ct.id;
        c->controlKind = ct.kind;
        c->style = ct.style;
        c->text = ct.text != nullptr ? ct.text : "";
        c->resourceText = c->text;
        c->enabled = (ct.style & kStyleDisabled) == 0;
        c->visible = (ct.style & kStyleHidden) == 0;
        c->rect = {ct.x, ct.y, ct.x + ct.cx, ct.y + ct.cy};
        // As the dialog manager builds a dialog: each default push button takes the default from
        // the one before it, which becomes a plain push button.
        if (ct.kind == ControlKind::Button && (ct.style & kStyleDefaultButton) != 0) {
            for (auto& earlier : dialog->controls) {
                if (earlier->id == dialog->defaultId && earlier->controlKind == ControlKind::Button)
                    earlier->style &= ~kStyleDefaultButton;
            }
            dialog->defaultId = ct.id;
        }
        dialog->controls.push_back(std::move(c));
    }
    Window w = dialog.get();
    {
        std::lock_guard lock(s.queueMutex);
        s.live.insert(w);
        for (auto& c : w->controls) s.live.insert(c.get());
    }
    s.dialogs.push_back(std::move(dialog));
    return w;
}

bool PopPosted(Posted& out) {
    State& s = S();
    // Held just while the message is taken. The procedure that receives it runs without the lock,
    // and so can post messages itself.
    std::lock_guard lock(s.queueMutex);
    if (s.queue.empty())
        return false;
    out = s.queue.front();
    s.queue.pop_front();
    return true;
}

// Step 0 of an iteration: a noted signal goes to its handler, outside any other delivery. True
// when one did.
bool DeliverSignals() {
    State& s = S();
    if (s.signalPipe[0] < 0 || !s.onSignal || s.deliveringSignal) {
        return false;
    }
    // One read takes up to 16 signals; any beyond that stay in the pipe for a later iteration.
    unsigned char noted[16];
    const ssize_t n = read(s.signalPipe[0], noted, sizeof noted);
    if (n <= 0) {
        return false;
    }
    s.deliveringSignal = true;
    // A copy, because the handler may call HandleTerminationSignals() and so replace the function
    // that is running.
    const std::function<void(int)> handler = s.onSignal;
    for (ssize_t i = 0; i < n; ++i) handler(noted[i]);
    s.deliveringSignal = false;
    return true;
}

void DrainWakePipe() {
    char buf[256];
    // The bytes carry no information, so any number of wake-ups collapses into one. The pipe does
    // not block, and the read that finds it empty ends the loop.
    while (S().wakePipe[0] >= 0 && read(S().wakePipe[0], buf, sizeof buf) > 0) {
    }
}

// Step 1 of an iteration.
bool DispatchPosted() {
    bool any = false;
    Posted p{};
    // Only what was waiting when the step began; later posts wait for the next iteration so
    // timers and sockets are not starved.
    std::size_t waiting;
    {
        std::lock_guard lock(S().queueMutex);
        waiting = S().queue.size();
    }
    // If three messages wait and their handlers post two more, three are delivered now. The queue
    // may also run out early, when a handler opens a modal dialog whose own loop delivers the
    // rest.
    while (waiting-- > 0 && PopPosted(p)) {
        // The window may have been destroyed between the post and this moment.
        if (!IsLive(p.window))
            continue;
        Dispatch(p.window, p.message, p.first, p.second);
        any = true;
    }
    return any;
}

// Step 2 of an iteration.
bool DispatchTimers() {
    State& s = S();
    const Clock::time_point now = Clock::now();
    struct Due {
        std::pair<Window, unsigned> key;
        std::uint64_t serial;
        Clock::time_point when;
    };
    // The due timers are noted first because handlers may start and stop timers, which changes the
    // map during the walk.
    std::vector<Due> due;
    for (auto& [key, t] : s.timers) {
        if (t.due <= now)
            due.push_back({key, t.serial, t.due});
    }
    // The map is ordered by window and id; sorting makes the timer that has waited longest fire
    // first.
    std::sort(due.begin(), due.end(), [](const Due& a, const Due& b) { return a.when < b.when; });
    bool any = false;
    for (const Due& d : due) {
        auto it = s.timers.find(d.key);
        if (it == s.timers.end() || it->second.serial != d.serial)
            continue;  // stopped or rearmed
        // Set before the call, so a loop nested in the handler does not find the timer still due.
        // It counts from now: a timer of 100 ms that is 350 ms late fires once and then again
        // after 100. The iterator is not used after the call, which may remove the timer.
        it->second.due = Clock::now() + std::chrono::milliseconds(it->second.periodMs);
        Dispatch(d.key.first, kMsgTimer, d.key.second, 0);
        any = true;
    }
    return any;
}

int TimeoutUntil(Clock::time_point when) {
    // For poll(), -1 means to wait without a time limit.
    if (when == Clock::time_point::max())
        return -1;
    const auto now = Clock::now();
    if (when <= now)
        return 0;
    // The cast cuts off fractions, so one is added: 2.4 ms becomes 3, and a remainder of 0.4 ms
    // becomes 1 instead of a busy loop of zero waits. The cap merely causes an early wake-up,
    // after which the time is worked out anew.
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(when - now).count() + 1;
    return static_cast<int>(std::min<long long>(ms, 60'000));
}

}  // namespace

namespace posix {

// Reports whether signals, messages, timers or the agent had work; activity on sockets after the
// poll is not counted. Handlers may call back into this function through modal dialogs and message
// boxes.
bool RunOneIteration(bool mayWait) {
    State& s = S();
    EnsureWakePipe();
    bool any = DeliverSignals();
    any = DispatchPosted() || any;
    any = DispatchTimers() || any;
    if (!any && s.agent != nullptr)
        any = s.agent->Idle();

    // Handlers and the agent may have posted since step 1. A post that comes after this look at
    // the queue writes to the wake pipe, so the poll below returns at once and the message is not
    // left waiting.
    bool queued;
    {
        std::lock_guard lock(s.queueMutex);
        queued = !s.queue.empty();
    }
    // Worked out after the handlers have run, since they may have started or stopped timers.
    Clock::time_point wake = Clock::time_point::max();
    for (auto& [key, t] : s.timers) wake = std::min(wake, t.due);
    if (s.agent != nullptr)
        wake = std::min(wake, s.agent->NextWake());
    // Even with no wait the poll takes place, so sockets are served in busy iterations too.
    const int timeout = (!mayWait || any || queued) ? 0 : TimeoutUntil(wake);

    std::vector<pollfd> fds;
    fds.push_back({s.wakePipe[0], POLLIN, 0});
    // While a signal is being handled, the next one waits unread: no wake-up for it until then.
    if (s.signalPipe[0] >= 0 && s.onSignal && !s.deliveringSignal) {
        fds.push_back({s.signalPipe[0], POLLIN, 0});
    }
    const int agentFd = s.agent != nullptr ? s.agent->InputDescriptor() : -1;
    // A descriptor that has hung up would be reported at once, every time: it is left out.
    const bool agentFdPolled = agentFd >= 0 && agentFd != s.hungUpAgentFd;
    if (agentFdPolled)
        fds.push_back({agentFd, POLLIN, 0});
    // The order of the entries counts: the wake pipe is entry 0, the agent's descriptor, if
    // polled, is the last one before this index, and the sockets follow.
    const std::size_t socketStart = fds.size();
    CollectSocketPollFds(fds);
    const int n = poll(fds.data(), fds.size(), timeout);
    // A timeout and an interrupted poll both need nothing here; a signal that interrupted it has
    // left its byte for the next iteration.
    if (n > 0) {
        if (fds[0].revents != 0)
            DrainWakePipe();
        // A descriptor that has hung up but still has input is kept, so that the agent can read
        // what is left first.
        if (agentFdPolled && (fds[socketStart - 1].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0 &&
            (fds[socketStart - 1].revents & POLLIN) == 0) {
            s.hungUpAgentFd = agentFd;
        }
        std::vector<pollfd> socketFds(fds.begin() + static_cast<long>(socketStart), fds.end());
        ProcessSocketPollFds(socketFds);
    }
    return any;
}

void WakeLoop() {
    EnsureWakePipe();
    const char byte = 1;
    if (S().wakePipe[1] >= 0) {
        // A failed write to a full pipe does no harm: the bytes already in it will wake the loop.
        [[maybe_unused]] ssize_t r = write(S().wakePipe[1], &byte, 1);
    }
}

// An empty function gives the signals back their default action. The pipe is made at the first
// installation and then kept; if it cannot be made, no handler is installed.
void HandleTerminationSignals(const std::vector<int>& signals, std::function<void(int)> onSignal) {
    State& s = S();
    if (onSignal && s.signalPipe[0] < 0) {
        if (pipe2(s.signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
            s.signalPipe[0] = s.signalPipe[1] = -1;
            return;
        }
        signalPipeWrite = s.signalPipe[1];
    }
    s.onSignal = std::move(onSignal);
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    if (s.onSignal) {
        action.sa_handler = NoteSignal;
        // Interrupted system calls elsewhere are resumed where possible; the loop does not depend
        // on the interruption, as the byte in the pipe wakes it.
        action.sa_flags = SA_RESTART;
    } else {
        action.sa_handler = SIG_DFL;
    }
    for (int signalNumber : signals) sigaction(signalNumber, &action, nullptr);
}

void SetFrontEnd(FrontEnd* frontEnd) {
    S().frontEnd = frontEnd;
}
void SetAgent(Agent* agent) {
    // A new agent's descriptor may have the number of one that hung up before it.
    S().agent = agent;
    S().hungUpAgentFd = -1;
}

// A dialog that has ended stays in the order until its RunModalDialog returns, which may have to
// wait for a dialog opened on top of it, so ended ones are left out.
std::vector<Window> OpenDialogs() {
    std::vector<Window> out;
    for (Window w : S().openOrder) {
        if (w->alive && !w->ended)
            out.push_back(w);
    }
    return out;
}

Window TopDialog() {
    auto open = OpenDialogs();
    return open.empty() ? nullptr : open.back();
}

// Looks from the newest box back, passing over boxes that are answered but whose ShowMessageBox
// has yet to return.
MessageBoxInfo* OpenMessageBox() {
    for (auto it = S().boxes.rbegin(); it != S().boxes.rend(); ++it) {
        if (!(*it)->answered)
            return *it;
    }
    return nullptr;
}

std::vector<MessageBoxInfo*> WaitingMessageBoxes() {
    std::vector<MessageBoxInfo*> out;
    for (MessageBoxInfo* box : S().boxes) {
        if (!box->answered)
            out.push_back(box);
    }
    return out;
}

std::vector<Window> ControlsOf(Window dialog) {
    std::vector<Window> out;
    if (dialog == nullptr)
        return out;
    for (auto& c : dialog->controls) out.push_back(c.get());
    return out;
}

// The text is the whole new content. The focus moves first, so the dialog gets the focus
// notifications before the change, as when a user types.
void TypeText(Window control, const std::string& text) {
    if (control == nullptr || !control->alive)
        return;
    SetFocusTo(control);
    std::string cut = text;
    // A limit of 0 means none; with a limit of 4, "abcdef" becomes "abcd".
    if (control->textLimit > 0 && cut.size() > static_cast<std::size_t>(control->textLimit)) {
        cut.resize(static_cast<std::size_t>(control->textLimit));
    }
    const std::string before = control->text;
    control->text = cut;
    NotifyTextChanged(control, before);
    // Typing changes the text whatever the style, so a multi-line edit notifies too.
    NotifyParent(control, kNotifyEditChange);
}

bool PressButton(Window button) {
    if (button == nullptr || !button->alive || !button->enabled || !button->visible)
        return false;
    NotifyParent(button, kNotifyClicked);
    return true;
}

bool ChooseListItem(Window list, int index) {
    if (list == nullptr || !list->alive || !list->enabled)
        return false;
    if (index < 0 || index >= static_cast<int>(list->items.size()))
        return false;
    SetFocusTo(list);
    NotifyParent(list, kNotifyListDropDown);
    // Set before the selection notification, so that a handler reading the list finds the new
    // item.
    list->selection = index;
    NotifyParent(list, kNotifyListSelChange);
    NotifyParent(list, kNotifyListCloseUp);
    return true;
}

// Sent with no control in the second parameter; whether the dialog closes is up to its procedure.
void PressEscape(Window dialog) {
    if (dialog == nullptr || !dialog->alive)
        return;
    Dispatch(dialog, kMsgCommand, MakeWParam(static_cast<unsigned>(kIdCancel), kNotifyClicked), 0);
}

std::vector<Window> TabStops(Window dialog) {
    std::vector<Window> stops;
    dialog = DialogOf(dialog);
    if (dialog == nullptr)
        return stops;
    for (auto& c : dialog->controls) {
        if (Reachable(c.get()) && (c->style & kStyleTabStop) != 0)
            stops.push_back(c.get());
    }
    return stops;
}

Window DefaultButtonNow(Window dialog) {
    dialog = DialogOf(dialog);
    if (dialog == nullptr || !dialog->alive)
        return nullptr;
    const Window focus = S().focus;
    if (IsPushButton(focus) && focus->parent == dialog && Reachable(focus))
        return focus;
    const Window byId = ControlOf(dialog, dialog->defaultId);
    return Reachable(byId) ? byId : nullptr;
}

void PressEnter(Window dialog) {
    dialog = DialogOf(dialog);
    if (dialog == nullptr || !dialog->alive)
        return;
    const Window focus = S().focus;
    if (IsPushButton(focus) && focus->parent == dialog && Reachable(focus)) {
        NotifyParent(focus, kNotifyClicked);
        return;
    }
    // The default id goes out even when the dialog has no such control (kIdOk in a dialog
    // without an OK button), and for a hidden one; a disabled default button takes nothing.
    const Window byId = ControlOf(dialog, dialog->defaultId);
    if (byId == nullptr || byId->enabled) {
        Dispatch(dialog, kMsgCommand,
                 MakeWParam(static_cast<unsigned>(dialog->defaultId), kNotifyClicked),
                 reinterpret_cast<LParam>(byId));
    }
}

void PressTab(Window dialog, bool backwards) {
    const std::vector<Window> stops = TabStops(dialog);
    if (stops.empty())
        return;
    const auto at = std::find(stops.begin(), stops.end(), S().focus);
    const auto n = static_cast<long>(stops.size());
    long next;
    if (at == stops.end()) {
        next = backwards ? n - 1 : 0;
    } else {
        next = ((at - stops.begin()) + (backwards ? n - 1 : 1)) % n;
    }
    SetFocusTo(stops[static_cast<std::size_t>(next)]);
}

// The condition is asked before the clock, so a timeout of 0 still tests it once. The deadline is
// not passed to the poll: the agent's NextWake() is what keeps single waits short.
bool RunLoopUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (!done()) {
        if (Clock::now() >= deadline)
            return false;
        RunOneIteration(true);
    }
    return true;
}

// The order is the one in which the buttons are drawn, and the first is what gets taken when a box
// is answered by default. The list must not be empty, as callers use front().
std::vector<int> BoxButtonIds(BoxButtons buttons) {
    switch (buttons) {
        case BoxButtons::Ok:
            return {kIdOk};
        case BoxButtons::OkCancel:
            return {kIdOk, kIdCancel};
        case BoxButtons::YesNo:
            return {kIdYes, kIdNo};
        case BoxButtons::YesNoCancel:
            return {kIdYes, kIdNo, kIdCancel};
    }
    return {kIdOk};
}

}  // namespace posix

void SetDialogTemplates(std::span<const DialogTemplate> templates) {
    // Only a view is kept, so the templates must outlive every dialog made from them.
    S().templates = templates;
}

MsgResult RunModalDialog(int templateId, Window owner, DialogProc proc, LParam param) {
    State& s = S();
    const DialogTemplate* t = FindTemplate(templateId);
    if (t == nullptr || proc == nullptr)
        return -1;
    Window dialog = BuildDialog(*t, owner, proc);
    const bool ownerWasEnabled = owner != nullptr && owner->enabled;
    if (owner != nullptr)
        owner->enabled = false;
    s.openOrder.push_back(dialog);
    if (s.frontEnd != nullptr)
        s.frontEnd->DialogOpened(dialog);
    // The owner's focus comes back to it when this dialog has closed, as on its reactivation.
    const Window ownerFocus =
        (s.focus != nullptr && owner != nullptr && DialogOf(s.focus) == owner) ? s.focus : nullptr;
    const MsgResult focusDefault = proc(dialog, kMsgInitDialog, 0, param);
    // The dialog manager gives the focus to the first tab stop (without one, to the first control
    // that takes input): at once when the procedure asks for it, else when the dialog is first
    // activated, once its loop has run dry, unless the
    // procedure has put the focus into the dialog itself.
    auto giveFirstFocus = [&] {
        const bool inside = s.focus != nullptr && s.focus->alive && DialogOf(s.focus) == dialog;
        if (inside || dialog->ended)
            return;
        const std::vector<Window> stops = posix::TabStops(dialog);
        if (!stops.empty()) {
            SetFocusTo(stops.front());
            return;
        }
        // Without a tab stop: the first control that takes input.
        for (auto& c : dialog->controls) {
            if (Reachable(c.get()) && c->controlKind != ControlKind::Static &&
                c->controlKind != ControlKind::GroupBox) {
                SetFocusTo(c.get());
                return;
            }
        }
    };
    if (focusDefault != 0)
        giveFirstFocus();
    bool activated = false;
    while (!dialog->ended) {
        const bool any = posix::RunOneIteration(activated);
        if (!activated && !any) {
            activated = true;
            giveFirstFocus();
        }
    }
    const MsgResult result = dialog->result;
    if (s.frontEnd != nullptr)
        s.frontEnd->DialogClosed(dialog);
    s.openOrder.erase(std::remove(s.openOrder.begin(), s.openOrder.end(), dialog),
                      s.openOrder.end());
    DestroyDialog(dialog);
    if (owner != nullptr && owner->alive && ownerWasEnabled)
        owner->enabled = true;
    if (ownerFocus != nullptr && Reachable(ownerFocus) && s.focus == nullptr)
        SetFocusTo(ownerFocus);
    return result;
}

// Only marks the dialog. Its controls stay usable until the running handler has returned and
// RunModalDialog sees the mark; a second call before then replaces the result.
void EndModalDialog(Window dialog, MsgResult result) {
    dialog = DialogOf(dialog);
    if (dialog == nullptr || !dialog->alive)
        return;
    dialog->ended = true;
    dialog->visible = false;
    dialog->result = result;
}

MsgResult SendToWindow(Window window, unsigned message, WParam first, LParam second) {
    return Dispatch(window, message, first, second);
}

// May be called from other threads. The check and the push share one lock with DestroyDialog(), so
// the window cannot leave the live set between them. True means queued: the message is still
// dropped if the window dies before delivery.
bool PostToWindow(Window window, unsigned message, WParam first, LParam second) {
    State& s = S();
    {
        std::lock_guard lock(s.queueMutex);
        if (window == nullptr || s.live.count(window) == 0)
            return false;
        s.queue.push_back({window, message, first, second});
    }
    posix::WakeLoop();
    return true;
}

// Ends with the first iteration that finds nothing to do, and does not wait for input. Messages
// that handlers post meanwhile are delivered too.
void PumpWaitingMessages() {
    while (posix::RunOneIteration(false)) {
    }
}

Window ControlOf(Window dialog, int id) {
    dialog = DialogOf(dialog);
    if (dialog == nullptr)
        return nullptr;
    for (auto& c : dialog->controls) {
        if (c->id == id && c->alive)
            return c.get();
    }
    return nullptr;
}

int ControlIdOf(Window control) {
    return control != nullptr ? control->id : kNoControlId;
}
Window ParentOf(Window window) {
    return window != nullptr ? window->parent : nullptr;
}

// The limit for typing is not applied here. A single-line edit notifies even if the text is the
// same, so a handler that sets the text of its own edit unconditionally would call itself without
// end.
void SetText(Window window, std::string_view text) {
    if (window == nullptr || !window->alive)
        return;
    const std::string before = window->text;
    window->text.assign(text);
    NotifyTextChanged(window, before);
    // As on Windows: a single-line edit reports a text set from code; a multi-line one does not.
    if (window->IsEdit() && !window->IsMultilineEdit())
        NotifyParent(window, kNotifyEditChange);
}

// The size counts the closing null as a Windows buffer does: with 5, "hello" comes back as "hell".
// A size of 0 gives an empty string.
std::string GetText(Window window, std::size_t bufferSize) {
    if (window == nullptr || !window->alive || bufferSize == 0)
        return {};
    return window->text.substr(0, bufferSize - 1);
}

void SetControlText(Window dialog, int id, std::string_view text) {
    SetText(ControlOf(dialog, id), text);
}

std::string GetControlText(Window dialog, int id, std::size_t bufferSize) {
    return GetText(ControlOf(dialog, id), bufferSize);
}

void EnableControl(Window window, bool enable) {
    if (window == nullptr || !window->alive)
        return;
    window->enabled = enable;
    // A disabled window cannot keep the focus; Windows takes it away, and no control has it then.
    if (!enable && S().focus == window)
        SetFocusTo(nullptr);
}
bool IsControlEnabled(Window window) {
    return window != nullptr && window->alive && window->enabled;
}
void ShowControl(Window window, bool show) {
    if (window != nullptr && window->alive)
        window->visible = show;
}
bool IsControlVisible(Window window) {
    return window != nullptr && window->alive && window->visible;
}

void SetFocusTo(Window window) {
    State& s = S();
    if ((window != nullptr && !window->alive) || s.focus == window)
        return;
    Window old = s.focus;
    s.focus = window;
    auto kill = [](Window w) {
        if (w->IsEdit())
            NotifyParent(w, kNotifyEditKillFocus);
        if (w->controlKind == ControlKind::DropDownList)
            NotifyParent(w, kNotifyListKillFocus);
    };
    if (old != nullptr && old->alive && old->kind == WindowObject::Kind::Control)
        kill(old);
    if (window != nullptr && window->kind == WindowObject::Kind::Control) {
        if (window->IsEdit())
            NotifyParent(window, kNotifyEditSetFocus);
        if (window->controlKind == ControlKind::DropDownList)
            NotifyParent(window, kNotifyListSetFocus);
    }
}

Window FocusedControl() {
    return S().focus;
}

// Just stored: text already in the field stays as it is, and the limit takes effect at the next
// typing.
void SetEditLimit(Window edit, int maxChars) {
    if (edit != nullptr)
        edit->textLimit = maxChars;
}

// Counts line feeds plus one, so an empty edit has one line.
int EditLineCount(Window edit) {
    if (edit == nullptr)
        return 0;
    return static_cast<int>(std::count(edit->text.begin(), edit->text.end(), '\n')) + 1;
}

void EditScrollLines(Window edit, int lines) {
    if (edit == nullptr)
        return;
    edit->scrollLine =
        std::clamp(edit->scrollLine + lines, 0, std::max(0, EditLineCount(edit) - 1));
}

void ListReset(Window list) {
    if (list == nullptr)
        return;
    list->items.clear();
    list->selection = -1;
}

// Returns the index of the new item, whose data starts as 0, or -1 without a list.
int ListAddItem(Window list, std::string_view text) {
    if (list == nullptr)
        return -1;
    list->items.push_back({std::string(text), 0});
    return static_cast<int>(list->items.size()) - 1;
}

void ListSetItemData(Window list, int index, LParam data) {
    if (list != nullptr && index >= 0 && index < static_cast<int>(list->items.size())) {
        list->items[static_cast<std::size_t>(index)].data = data;
    }
}

LParam ListItemData(Window list, int index) {
    if (list == nullptr || index < 0 || index >= static_cast<int>(list->items.size()))
        return -1;
    return list->items[static_cast<std::size_t>(index)].data;
}

// An index out of range clears the selection. No notification is sent, unlike when a user's choice
// comes through ChooseListItem.
void ListSetSelection(Window list, int index) {
    if (list == nullptr)
        return;
    list->selection = (index >= 0 && index < static_cast<int>(list->items.size())) ? index : -1;
}

int ListSelection(Window list) {
    return list != nullptr ? list->selection : -1;
}
int ListCount(Window list) {
    return list != nullptr ? static_cast<int>(list->items.size()) : 0;
}

std::string ListItemText(Window list, int index) {
    if (list == nullptr || index < 0 || index >= static_cast<int>(list->items.size()))
        return {};
    return list->items[static_cast<std::size_t>(index)].text;
}

void InitCommonControls() {}

// The bar joins the dialog's controls, so it is drawn and destroyed along with them. Other Window
// pointers stay valid when the list grows, as it holds the objects by pointer.
Window CreateProgressBar(Window parent, const Rect& rect, bool smooth) {
    parent = DialogOf(parent);
    if (parent == nullptr || !parent->alive)
        return nullptr;
    auto c = std::make_unique<WindowObject>();
    c->kind = WindowObject::Kind::Control;
    c->parent = parent;
    c->controlKind = ControlKind::Progress;
    c->style = smooth ? kStyleSmooth : 0;
    c->rect = rect;
    Window w = c.get();
    {
        std::lock_guard lock(S().queueMutex);
        S().live.insert(w);
    }
    parent->controls.push_back(std::move(c));
    return w;
}

namespace {
void ProgressChanged(Window bar) {
    if (S().frontEnd != nullptr)
        S().frontEnd->ProgressChanged(bar);
}
}  // namespace

void ProgressSetRange(Window bar, int low, int high) {
    if (bar == nullptr)
        return;
    bar->progressLow = low;
    bar->progressHigh = high;
    // The upper bound is raised to the lower one if need be, because std::clamp requires them in
    // order; a range from 10 to 5 pins the position at 10.
    bar->progressPos = std::clamp(bar->progressPos, low, std::max(low, high));
    ProgressChanged(bar);
}

void ProgressSetStep(Window bar, int step) {
    if (bar != nullptr)
        bar->progressStep = step;
}

void ProgressSetPosition(Window bar, int position) {
    if (bar == nullptr)
        return;
    bar->progressPos =
        std::clamp(position, bar->progressLow, std::max(bar->progressLow, bar->progressHigh));
    ProgressChanged(bar);
}

// In a range of 0 to 100 with a step of 10, 90 goes to 100 and stays visible as full; the next
// step gives 110 and starts again at 0.
void ProgressStepIt(Window bar) {
    if (bar == nullptr)
        return;
    int next = bar->progressPos + bar->progressStep;
    // Past the end the bar starts again from the beginning, as the Windows control does.
    if (next > bar->progressHigh)
        next = bar->progressLow;
    bar->progressPos = next;
    ProgressChanged(bar);
}

int ProgressPosition(Window bar) {
    return bar != nullptr ? bar->progressPos : 0;
}

Rect ClientRect(Window window) {
    if (window == nullptr)
        return {};
    // Dialog units stand in for pixels: a client area as large as the dialog.
    return {0, 0, window->rect.right - window->rect.left, window->rect.bottom - window->rect.top};
}

int ScrollArrowHeight() {
    return 4;
}

void SetDialogIcon(Window dialog, int iconId) {
    dialog = DialogOf(dialog);
    if (dialog != nullptr)
        dialog->iconId = iconId;
}

void SetWindowCaption(Window dialog, std::string_view caption) {
    SetText(DialogOf(dialog), caption);
}

int ShowMessageBox(Window owner, std::string_view text, std::string_view caption, BoxStyle style,
                   std::uint16_t languageId) {
    State& s = S();
    // A local whose address is shared with the list and the agent. That holds because this
    // function does not return until the box is answered and off the list.
    posix::MessageBoxInfo box;
    box.owner = owner;
    box.text.assign(text);
    box.caption.assign(caption);
    box.style = style;
    box.languageId = languageId;
    s.boxes.push_back(&box);
    // The front end hears of the box before the agent does, so that one object in both roles has
    // reset its button choice by the time it draws or answers.
    if (s.frontEnd != nullptr)
        s.frontEnd->MessageBoxOpened(box);
    if (s.agent != nullptr) {
        s.agent->BoxOpened(box);
    } else {
        // With no agent nobody could answer, and the loop below would not end, so the first button
        // is taken at once.
        box.answered = true;
        box.answer = posix::BoxButtonIds(style.buttons).front();
    }
    while (!box.answered) posix::RunOneIteration(true);
    s.boxes.erase(std::remove(s.boxes.begin(), s.boxes.end(), &box), s.boxes.end());
    if (s.frontEnd != nullptr)
        s.frontEnd->MessageBoxClosed(box);
    return box.answer;
}

bool StartTimer(Window window, unsigned id, unsigned periodMs) {
    if (!IsLive(window))
        return false;
    State& s = S();
    Timer& t = s.timers[{window, id}];
    // The divisor shortens the periods: 1000 ms with a divisor of 10 becomes 100. A divisor of 0
    // counts as 1, and a result of 0, as from 5 ms, is raised to 1.
    t.periodMs = std::max(periodMs / std::max(1u, posix::CurrentSettings().timerDivisor), 1u);
    t.due = Clock::now() + std::chrono::milliseconds(t.periodMs);
    // Starting a timer that already runs gives it a new number, by which DispatchTimers() knows
    // that an expiry noted earlier no longer counts.
    t.serial = ++s.timerSerial;
    return true;
}

// May be called from a timer's own handler or another's, since DispatchTimers() looks each timer
// up again before firing it.
void StopTimer(Window window, unsigned id) {
    S().timers.erase({window, id});
}

}  // namespace plat
