// SPDX-License-Identifier: Apache-2.0
// The terminal front end: the open dialogs and message boxes drawn with ncurses (a dialog unit is
// a quarter of a character cell across and an eighth down, so the main dialog is about 70 x 21
// cells), operated from the keyboard:
//   Tab / Shift-Tab   move the focus along the dialog's tab stops, as on Windows
//   Enter             press the focused button, elsewhere the dialog's default button (the
//                     button drawn <[so]>), as the Windows dialog manager does
//   Up / Down         choose in a drop-down list (elsewhere: as Shift-Tab / Tab)
//   typing, Backspace edit the focused field
//   Escape            send Cancel, which most of the tool's dialogs ignore
// A dialog opens with the focus on its first tab stop, as on Windows.
//   in a message box: Left / Right / Tab choose a button, Enter presses it, or its first letter
// An operator script, when given, runs beside the keyboard: its "answer" actions answer boxes,
// other boxes wait for the keyboard.
#pragma once

#include <functional>
#include <string>

#include "frontend/posix/operator.h"
#include "platform/posix/model.h"

namespace plat::posix {

class TuiFrontEnd : public FrontEnd, public Agent {
  public:
    explicit TuiFrontEnd(ScriptedOperator* script) : script_(script) {}
    ~TuiFrontEnd() override;

    // Takes over the terminal; false (with error) when there is none.
    bool Start(std::string& error);
    // Gives the terminal back (before the program ends with a message of its own).
    void Stop();
    // A line the launcher shows below the dialog with the bar (the plan, the bytes stored and
    // the time left); empty: none.
    void SetNotes(std::function<std::string()> notes) { notes_ = std::move(notes); }

    void DialogOpened(Window) override { dirty_ = true; }
    void DialogClosed(Window) override { dirty_ = true; }
    void TextChanged(Window, const std::string&) override { dirty_ = true; }
    void ProgressChanged(Window) override { dirty_ = true; }
    void MessageBoxOpened(const MessageBoxInfo&) override {
        dirty_ = true;
        boxButton_ = 0;
    }
    void MessageBoxClosed(const MessageBoxInfo&) override { dirty_ = true; }

    void BoxOpened(MessageBoxInfo& box) override;
    bool Idle() override;
    std::chrono::steady_clock::time_point NextWake() override;
    int InputDescriptor() override;

  private:
    void Draw();
    bool HandleKey(int key);
    bool HandleBoxKey(MessageBoxInfo& box, int key);
    bool HandleDialogKey(Window dialog, int key);

    ScriptedOperator* script_;
    std::function<std::string()> notes_;
    bool started_ = false;
    bool dirty_ = true;
    int boxButton_ = 0;
};

}  // namespace plat::posix
