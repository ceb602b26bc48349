// SPDX-License-Identifier: Apache-2.0
// Windows and messages: modal dialogs built from templates, controls by id, message boxes,
// window timers, posting messages and the message pump.
//
// Every dialog procedure receives (window, message, first parameter, second parameter) with the
// message numbers of types.h: the initialisation message once, commands (control id in the low
// word, notification code in the high word of the first parameter), timer expiries (timer id) and
// private messages at kMsgUser and above, such as the socket notifications of net.h.
//
// Modal dialogs and message boxes run nested loops that keep delivering timers, posted messages
// and socket notifications to every window, so a handler may be re-entered from inside a message
// box or from PumpWaitingMessages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/dialog_template.h"
#include "platform/types.h"

namespace plat {

// The dialog templates the program offers (the POSIX backend builds its windows from them; the
// Win32 backend uses the compiled resources and ignores the call).
void SetDialogTemplates(std::span<const DialogTemplate> templates);

// Runs the dialog modally; returns the result passed to EndModalDialog, or -1 when the template
// is unknown or the dialog cannot be created.
MsgResult RunModalDialog(int templateId, Window owner, DialogProc proc, LParam param);
void EndModalDialog(Window dialog, MsgResult result);

// Calls the window's procedure at once (the sender waits for it).
MsgResult SendToWindow(Window window, unsigned message, WParam first, LParam second);
// Queues a message for the window's thread; safe from any thread. False when the window is gone.
bool PostToWindow(Window window, unsigned message, WParam first, LParam second);
// Dispatches, without waiting, every message that is waiting now, and returns.
void PumpWaitingMessages();

// Controls.
Window ControlOf(Window dialog, int id);  // nullptr when there is no such control
int ControlIdOf(Window control);
Window ParentOf(Window window);
void SetText(Window window, std::string_view text);          // an edit control notifies its parent
std::string GetText(Window window, std::size_t bufferSize);  // at most bufferSize - 1 bytes
void SetControlText(Window dialog, int id, std::string_view text);
std::string GetControlText(Window dialog, int id, std::size_t bufferSize);
void EnableControl(Window window, bool enable);  // a control disabled loses the focus
bool IsControlEnabled(Window window);
void ShowControl(Window window, bool show);
bool IsControlVisible(Window window);
void SetFocusTo(Window window);  // nullptr: no control has the focus
Window FocusedControl();
void SetEditLimit(Window edit, int maxChars);
int EditLineCount(Window edit);
void EditScrollLines(Window edit, int lines);

// Drop-down list.
void ListReset(Window list);
int ListAddItem(Window list, std::string_view text);  // index of the new item
void ListSetItemData(Window list, int index, LParam data);
LParam ListItemData(Window list, int index);  // -1 for a bad index
void ListSetSelection(Window list, int index);
int ListSelection(Window list);  // -1: none
int ListCount(Window list);
std::string ListItemText(Window list, int index);

// Progress bar.
struct Rect {
    int left = 0, top = 0, right = 0, bottom = 0;
};
void InitCommonControls();
Window CreateProgressBar(Window parent, const Rect& rect, bool smooth);
void ProgressSetRange(Window bar, int low, int high);
void ProgressSetStep(Window bar, int step);
void ProgressSetPosition(Window bar, int position);
void ProgressStepIt(Window bar);  // past the end of the range the bar starts again from low
int ProgressPosition(Window bar);
Rect ClientRect(Window window);
int ScrollArrowHeight();  // height of a vertical scroll bar's arrow

void SetDialogIcon(Window dialog, int iconId);
void SetWindowCaption(Window dialog, std::string_view caption);

// Message boxes.
enum class BoxButtons { Ok, OkCancel, YesNo, YesNoCancel };
enum class BoxIcon { None, Error, Information, Question, Warning };
struct BoxStyle {
    BoxButtons buttons = BoxButtons::Ok;
    BoxIcon icon = BoxIcon::None;
    bool systemModal = true;
};
// Shows the box and waits for the answer, delivering messages meanwhile. Returns kIdOk, kIdYes,
// kIdNo or kIdCancel.
int ShowMessageBox(Window owner, std::string_view text, std::string_view caption, BoxStyle style,
                   std::uint16_t languageId);

// Window timers: periodic until stopped; an expiry is a kMsgTimer message with the timer id.
bool StartTimer(Window window, unsigned id, unsigned periodMs);
void StopTimer(Window window, unsigned id);

}  // namespace plat
