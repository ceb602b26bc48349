// SPDX-License-Identifier: Apache-2.0
// The operator language: the actions a scripted operator plays against the tool's dialogs, one a
// line ('#' starts a comment). Both builds read it: the Linux launcher plays it in process, the
// Windows test operator against the program's real windows.
//
//   adapter N        choose the N-th adapter (from 1) in the selection dialog and press OK
//   set ID TEXT      type TEXT into control ID of the open dialog
//   press NAME|ID    press a button, by caption (or its resource text) or by id
//   answer OK|Yes|No|Cancel   answer the next message box
//   password TEXT    type into the login prompt and press OK
//   wait idle        until no run is active ("Upgrade" enabled again, no box open)
//   wait MS          pause for MS milliseconds
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace plat {

struct OperatorAction {
    enum class Kind { Adapter, Set, Press, Answer, Password, WaitIdle, WaitMs };
    Kind kind = Kind::WaitIdle;
    int number = 0;      // adapter index, control id, answer id, milliseconds
    std::string text;    // typed text, button name
    std::string source;  // where it came from, for messages ("script:3", "stdin:1")
};

// Parses one line. Returns nullopt for a blank line or a comment (error stays empty) and for a
// malformed line (error says why).
std::optional<OperatorAction> ParseOperatorLine(std::string_view line, std::string& error);

// How an action is echoed: the password is never shown.
std::string DescribeAction(const OperatorAction& action);

// A whole decimal number, nothing else on the line part.
bool ParseOperatorNumber(std::string_view text, int& out);

// Whether a button with this caption is the one the operator names: case aside, and without the
// '&' that marks a keyboard accelerator.
bool ButtonCalled(const std::string& caption, std::string_view name);

// A message box button as the operator names it: "OK", "Cancel", "Yes", "No" ("?" for others).
const char* BoxButtonName(int id);

}  // namespace plat
