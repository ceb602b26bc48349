// SPDX-License-Identifier: Apache-2.0
// A test's hands on the user interface: it sees the open dialogs and message boxes, reads a
// control's text and state, presses buttons, answers boxes and types into fields as an operator
// would, and pumps messages until a condition holds. Both backends implement it, so one suite of
// tests states the layer's contract and runs against either.
//
// Threads. Every call is made on the thread that runs the dialogs, typically from inside a dialog
// procedure: the handler of a timer, of a posted message, or of a notification. Modal dialogs and
// message boxes run loops of their own (on Windows, the system's), so a test starts a dialog and
// acts from such a handler; a second thread that wants to act posts a message (PostToWindow) to a
// dialog whose handler then acts. No call here may be made from any other thread.
//
// Actions take effect as an operator's would: the notifications they cause are delivered before
// the call returns; a dialog ended or a box answered closes once its loop runs again, that is,
// after the handler that acted has returned.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/types.h"
#include "platform/ui.h"

namespace plat::driver {

// A message box: its owner, text, caption, buttons and icon as ShowMessageBox was given them.
struct BoxInfo {
    Window owner = nullptr;
    std::string text;
    std::string caption;
    BoxButtons buttons = BoxButtons::Ok;
    BoxIcon icon = BoxIcon::None;
};

// While a session exists, message boxes wait for AnswerMessageBox as they wait for an operator
// (without one, a box takes its default button at once on POSIX and waits for a real operator on
// Windows). A box still waiting after
// `boxPatienceMs` takes its default button, so a test that forgets a box fails instead of hanging;
// with 0 every box takes its default button as soon as it is shown, for tests that only look at
// which boxes were shown. One session at a time.
class Session {
  public:
    explicit Session(unsigned boxPatienceMs = 10'000);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    // Boxes that took their default button because no answer came within the patience.
    int BoxesTakenByDefault() const;
    // Every box shown during the session, the first shown first.
    std::vector<BoxInfo> BoxesShown() const;
};

// The modal dialogs open on this thread, the first opened first. A dialog that has been ended is
// no longer listed.
struct DialogInfo {
    Window window = nullptr;
    int templateId = 0;
    std::string caption;
};
std::vector<DialogInfo> OpenDialogs();

// The message boxes waiting for their answer, the first opened first (the innermost last).
std::vector<BoxInfo> OpenMessageBoxes();
// Answers the innermost waiting box with kIdOk, kIdCancel, kIdYes or kIdNo, as pressing that
// button does. False when no box is waiting or it offers no such button.
bool AnswerMessageBox(int buttonId);

// Cancels a dialog as Escape or the caption's close box do: it receives the click of kIdCancel.
void PressEscape(Window dialog);

// The keyboard in a dialog, as the Windows dialog manager handles it. Enter clicks the focused
// push button; with the focus elsewhere it sends the dialog's default button's id (the last
// default push button of the template, else kIdOk), or nothing while that button is disabled.
// Tab moves the focus to the next enabled, visible control with the tab-stop style, in template
// order and round, with the focus notifications.
void PressEnter(Window dialog);
void PressTab(Window dialog);

// A control of an open dialog, by id. `exists` is false (and the rest empty) when the dialog has
// no such control; `visible` is the control's own visibility (a modal dialog itself is shown only
// once its loop first runs dry); `focused` when it has the keyboard focus.
struct ControlState {
    bool exists = false;
    std::string text;
    bool enabled = false;
    bool visible = false;
    bool focused = false;
};
ControlState ControlStateOf(Window dialog, int id);

// Presses a button as a click does: the button takes the focus (focus notifications) and its
// dialog receives the click notification. False, and nothing is sent, when the control is missing,
// no button, disabled or hidden.
bool PressButton(Window dialog, int id);

// Types into an edit control as an operator does: the control takes the focus (focus
// notifications), its whole text is replaced by `text` cut to the edit's limit, and the parent
// receives the change notification, a multi-line edit too. False when the control is missing, no
// edit, disabled or hidden.
bool TypeText(Window dialog, int id, std::string_view text);

// Chooses an item of a drop-down list as an operator does: the list takes the focus, then the
// parent receives the drop-down, selection-change (the new selection already set) and close-up
// notifications. False, and nothing is sent, for a bad index or a missing, disabled or hidden list.
bool ChooseListItem(Window dialog, int id, int index);

// Runs this thread's messages (timers, posted messages and socket notifications to every window)
// until `done` holds or `timeoutMs` passes; true when `done` held. `done` is checked whenever
// messages have been dispatched and at least every 10 ms, so it may watch what another thread
// sets. Usable inside a handler (as a nested loop), with no dialog open, and outside a session
// (boxes then behave as within a default one for the time of the pump).
bool PumpUntil(const std::function<bool()>& done, unsigned timeoutMs);

// Makes the registry read what a .reg file (the text regedit exports) says below
// HKEY_LOCAL_MACHINE: on POSIX the file becomes the registry's source; on Windows it is imported
// with "reg import". False, with the reason in `error`, when the file cannot be read or used; the
// registry is then unchanged. EndRegistryFixture undoes it (on POSIX the source is chosen again on
// next use; on Windows the keys the import created are deleted with everything below them, and
// keys that existed before keep what the file set in them).
bool UseRegistryFixture(const std::string& regFilePath, std::string& error);
void EndRegistryFixture();

}  // namespace plat::driver
