// SPDX-License-Identifier: Apache-2.0
// The POSIX backend's in-memory model of every open dialog and message box. The front ends
// (plain, tui), the scripted operator and the tests read it and act on it; the core reaches it
// only through ui.h.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui.h"

namespace plat {

struct ListItem {
    std::string text;
    LParam data = 0;
};

struct WindowObject {
    enum class Kind { Dialog, Control };
    Kind kind = Kind::Control;
    bool alive = true;

    // Dialogs.
    int templateId = 0;
    DialogProc proc = nullptr;
    WindowObject* owner = nullptr;
    bool ended = false;
    MsgResult result = 0;
    int iconId = 0;
    // What Enter sends when no push button has the focus: the last default push button of the
    // template (the others are plain push buttons in the dialog), else kIdOk.
    int defaultId = kIdOk;
    std::vector<std::unique_ptr<WindowObject>> controls;

    // Controls.
    WindowObject* parent = nullptr;
    int id = kNoControlId;
    ControlKind controlKind = ControlKind::Static;
    unsigned style = 0;

    // Both.
    std::string text;
    std::string resourceText;  // the text the template gave it
    bool enabled = true;
    bool visible = true;
    Rect rect;  // dialog units

    int textLimit = 0;  // 0: no limit
    int scrollLine = 0;
    int progressLow = 0, progressHigh = 100, progressStep = 10, progressPos = 0;
    std::vector<ListItem> items;
    int selection = -1;

    bool IsEdit() const { return kind == Kind::Control && controlKind == ControlKind::Edit; }
    bool IsMultilineEdit() const { return IsEdit() && (style & kStyleMultiline) != 0; }
    bool IsPassword() const { return IsEdit() && (style & kStylePassword) != 0; }
};

}  // namespace plat

namespace plat::posix {

struct MessageBoxInfo {
    Window owner = nullptr;
    std::string text;
    std::string caption;
    BoxStyle style;
    std::uint16_t languageId = 0;
    bool answered = false;
    int answer = 0;
};

// The buttons a box offers, in order, with the default (first) button first.
std::vector<int> BoxButtonIds(BoxButtons buttons);

// Observer of the model: a front end renders what changes.
class FrontEnd {
  public:
    virtual ~FrontEnd() = default;
    virtual void DialogOpened(Window /*dialog*/) {}
    virtual void DialogClosed(Window /*dialog*/) {}
    virtual void TextChanged(Window /*window*/, const std::string& /*before*/) {}
    virtual void ProgressChanged(Window /*bar*/) {}
    virtual void MessageBoxOpened(const MessageBoxInfo& /*box*/) {}
    virtual void MessageBoxClosed(const MessageBoxInfo& /*box*/) {}
};
void SetFrontEnd(FrontEnd* frontEnd);  // nullptr: nothing is rendered

// Who answers message boxes and acts while the loop is idle: the scripted operator, a test, or
// an interactive front end. Without an agent every box takes its default button.
class Agent {
  public:
    virtual ~Agent() = default;
    // A box has opened; answer it now by setting box.answered/answer, or later from Idle().
    virtual void BoxOpened(MessageBoxInfo& box) = 0;
    // Called when the loop has nothing to dispatch; may act on the model. True when it did.
    virtual bool Idle() = 0;
    // When the agent wants to be called again at the latest (time_point::max(): no deadline).
    virtual std::chrono::steady_clock::time_point NextWake() = 0;
    // A descriptor whose readability should wake the loop (the terminal), or -1.
    virtual int InputDescriptor() { return -1; }
};
void SetAgent(Agent* agent);

// Model queries and operator actions.
std::vector<Window> OpenDialogs();  // in opening order; ended dialogs are not listed
Window TopDialog();                 // the most recently opened dialog still open, or nullptr
MessageBoxInfo* OpenMessageBox();   // the innermost box waiting for its answer, or nullptr
std::vector<MessageBoxInfo*> WaitingMessageBoxes();  // every box waiting, the innermost last
std::vector<Window> ControlsOf(Window dialog);
// Types text into a control as an operator would: sets it and notifies the parent.
void TypeText(Window control, const std::string& text);
// Presses a button: a click notification to its dialog. False if disabled or hidden.
bool PressButton(Window button);
// Chooses a list item as an operator would: focus, drop-down, selection change, close-up.
bool ChooseListItem(Window list, int index);
// Sends kIdCancel to the dialog, as Escape or the caption's close box do.
void PressEscape(Window dialog);
// The keyboard's rules of the Windows dialog manager: the controls Tab visits (enabled, visible,
// with the tab-stop style, in template order); the push button Enter clicks now (the focused one,
// else the dialog's default button, nullptr when that is missing or disabled); Enter itself,
// which sends the click of that button (of defaultId when the dialog has no such control); and
// Tab, which moves the focus to the next tab stop, round.
std::vector<Window> TabStops(Window dialog);
Window DefaultButtonNow(Window dialog);
void PressEnter(Window dialog);
void PressTab(Window dialog, bool backwards = false);

// Runs the loop until `done` holds or `timeout` passes; true when `done` held. For tests.
bool RunLoopUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);

}  // namespace plat::posix
