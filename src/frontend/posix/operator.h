// SPDX-License-Identifier: Apache-2.0
// The scripted operator: plays the operator language (frontend/operator_script.h), read from a
// script file and, in plain mode, from lines typed on stdin, against the dialog model.
//
// The actions run in order, as an expect script runs, and each waits for what it acts on: answer
// for a message box, password for the login prompt, set, press and adapter for a dialog that
// holds their control, wait idle for the end of the run; while a message box is open, every
// action but answer and wait MS waits for it to be answered. No wait lasts longer than the timeout:
// then the operator gives up, saying once what waited for what. A box with a single button takes it
// when no answer is next; a box with a choice waits for an answer.
//
// Alone (plain mode), the operator is the only one at the controls: at the end of all input it
// waits until no run is active and presses Close (in a dialog without one: cancels, once); it
// gives up when input has ended while a box with a choice or the login prompt is open. Beside the
// keyboard (the terminal front end), boxes with no answer next and everything after the script
// are left to the keyboard.
//
// At a terminal (plain mode with stdin a terminal) the operator never answers for the person: a
// box with no answer queued asks on the terminal (its buttons, Enter for the default), and the
// login prompt asks for the password with echo off. Unattended, a box with a choice and no answer
// queued once input has ended makes the operator give up at once. An assumed answer (--assume)
// answers such boxes in either case.
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "frontend/operator_script.h"
#include "platform/posix/model.h"

namespace plat::posix {

class ScriptedOperator : public Agent {
  public:
    enum class Mode { Alone, BesideKeyboard };
    static constexpr std::chrono::seconds kDefaultTimeout{300};

    // `say` receives what the operator does, one line at a time.
    explicit ScriptedOperator(std::function<void(const std::string&)> say, Mode mode = Mode::Alone);

    // Loads a script; false (with error) when the file cannot be read or a line is malformed.
    bool LoadScript(const std::string& path, std::string& error);
    void Add(OperatorAction action);
    // After the script, read further actions from this descriptor (stdin in plain mode).
    void ReadFrom(int fd) { inputFd_ = fd; }
    void SetMode(Mode mode) { mode_ = mode; }
    // A person types at the input descriptor: ask instead of taking defaults.
    void SetAtTerminal(bool atTerminal) { atTerminal_ = atTerminal; }
    // The answer (kIdYes, kIdNo) for a box with a choice that no queued action answers; 0: none.
    void SetAssumedAnswer(int answerId) { assumedAnswer_ = answerId; }
    // The longest any action waits.
    void SetTimeout(std::chrono::milliseconds timeout) { timeout_ = timeout; }
    // Called once, with the reason, when the operator cannot go on; it does nothing after that.
    void OnGiveUp(std::function<void(const std::string&)> giveUp) { giveUp_ = std::move(giveUp); }
    bool GaveUp() const { return gaveUp_; }

    void BoxOpened(MessageBoxInfo& box) override;
    bool Idle() override;
    std::chrono::steady_clock::time_point NextWake() override;
    int InputDescriptor() override;

    // True when no run is active: no box open, and the top dialog's "Upgrade" button (if any)
    // is enabled.
    static bool RunIsIdle();

  private:
    using Clock = std::chrono::steady_clock;

    bool InputEnded() const { return inputFd_ < 0 || inputEnded_; }
    bool AnswerQueued() const;
    void ReadInput();
    // A typed line while the terminal is asked something; true when it was taken as the reply.
    bool TakeReply(const std::string& line);
    void AskBox(MessageBoxInfo& box);
    bool AskPassword(Window dialog);
    // Numbers the adapters of the selection dialog once, for `adapter N`.
    void ShowAdapterNumbers();
    // The box's answer from the action in front, or from the box alone; true when answered.
    bool AnswerBox(MessageBoxInfo& box);
    bool ActOnBox(MessageBoxInfo& box);
    bool EndOfInput();
    // The action in front, with no box open; false when it waits. A copy: the action leaves the
    // queue before it acts.
    bool Execute(OperatorAction action);
    // Notes that `what` waits; gives up once it has waited longer than the timeout. Returns false.
    bool Waits(const std::string& what);
    void Done();  // the action in front is done
    void GiveUp(const std::string& why);
    void Say(const std::string& text) { say_(text); }

    std::function<void(const std::string&)> say_;
    std::function<void(const std::string&)> giveUp_;
    Mode mode_;
    std::chrono::milliseconds timeout_ = kDefaultTimeout;
    std::deque<OperatorAction> queue_;
    int inputFd_ = -1;
    bool inputEnded_ = false;
    std::string partialLine_;
    int inputLine_ = 0;
    bool gaveUp_ = false;
    bool waitedNow_ = false;  // the current Idle call found something waiting
    // The wait in progress: what waits for what, and since when.
    std::string waiting_;
    Clock::time_point waitingSince_;
    std::optional<Clock::time_point> waitUntil_;  // the end of a "wait MS"
    Window closeTried_ = nullptr;                 // the dialog the end of input acted on
    bool atTerminal_ = false;
    int assumedAnswer_ = 0;
    MessageBoxInfo* asked_ = nullptr;  // the box the terminal is asked to answer
    Window passwordAsked_ = nullptr;   // the login prompt whose password is being typed
    Window listShown_ = nullptr;       // the selection dialog whose adapters were numbered
    Window prompted_ = nullptr;        // the dialog a person at the terminal was prompted in
};

// Turns the terminal's echo off while a password is typed, and back on; safe to call when stdin
// is no terminal. RestoreTerminalEcho also runs at exit.
void SetTerminalEcho(bool on);
void RestoreTerminalEcho();

}  // namespace plat::posix
