// The scripted operator: a small language of operator actions, read from a script file and, in
// plain mode, from lines typed on stdin. One action a line; '#' starts a comment.
//
//   adapter N        choose the N-th adapter (from 1) in the selection dialog and press OK
//   set ID TEXT      type TEXT into control ID of the open dialog
//   press NAME|ID    press a button, by caption (or its resource text) or by id
//   answer OK|Yes|No|Cancel   the next message box gets this answer
//   password TEXT    type into the login prompt and press OK
//   wait idle        until no run is active ("Upgrade" enabled again, no box open)
//   wait MS          pause for MS milliseconds
//
// A box with no answer waiting gets its default button. At the end of all input the operator
// waits until no run is active and presses Close (in a dialog without one: cancels).
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/posix/model.h"

namespace plat::posix {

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

class ScriptedOperator : public Agent {
  public:
    // `say` receives what the operator does, one line at a time.
    explicit ScriptedOperator(std::function<void(const std::string&)> say);

    // Loads a script; false (with error) when the file cannot be read or a line is malformed.
    bool LoadScript(const std::string& path, std::string& error);
    void Add(OperatorAction action);
    // After the script, read further actions from this descriptor (stdin in plain mode).
    void ReadFrom(int fd) { inputFd_ = fd; }
    // True once the operator has begun to close the dialogs at the end of its input.
    bool Finished() const { return closing_; }
    // Actions are waiting (the script is not done).
    bool Pending() const { return !queue_.empty(); }
    // The next action answers a message box.
    bool AnswerWaiting() const {
        return !queue_.empty() && queue_.front().kind == OperatorAction::Kind::Answer;
    }

    void BoxOpened(MessageBoxInfo& box) override;
    bool Idle() override;
    std::chrono::steady_clock::time_point NextWake() override;
    int InputDescriptor() override;

    // True when no run is active: no box open, and the top dialog's "Upgrade" button (if any)
    // is enabled.
    static bool RunIsIdle();

  private:
    void ReadInput();
    bool Execute(const OperatorAction& action);  // false: the action is not done yet (waits)
    void Say(const std::string& text) { say_(text); }

    std::function<void(const std::string&)> say_;
    std::deque<OperatorAction> queue_;
    int inputFd_ = -1;
    bool inputEnded_ = false;
    std::string partialLine_;
    int inputLine_ = 0;
    bool closing_ = false;
    std::optional<std::chrono::steady_clock::time_point> waitUntil_;
};

}  // namespace plat::posix
