// SPDX-License-Identifier: Apache-2.0
// What an upgrade run came to, as the launcher learns it from what the dialogs showed: the message
// boxes and the status box's lines (the catalogue's texts in the run's language and the fixed
// English texts, shared/catalogue.h) and the stage of the run.
// The result exit codes (--exit-status=result) and the hints after a failed run come from here.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frontend/posix/launcher.h"
#include "platform/posix/model.h"

namespace plat::posix {

enum class Outcome {
    NoRun,          // no upgrade run ended (start-up ended, or the dialog closed before a run)
    Running,        // a run began and nothing has told how it ends yet
    Confirmed,      // the device runs the target firmware
    SameVersion,    // the device already runs the package's version
    NoUpgradePath,  // the package or the device's version has no upgrade path
    WrongDevice,    // the device's MAC address lacks the maker's prefix
    LoginRefused,   // the device refused the web login
    PackageError,   // the package could not be unpacked, found or read
    TransferError,  // the exchange with the device failed before the firmware was stored
    NotConfirmed,   // the device never came back, or came back without the target
    OperatorBound,  // the scripted operator gave up
    Interrupted,    // a signal ended the program
};

struct OutcomeInfo {
    Outcome outcome;
    int code;          // the exit code under --exit-status=result (signals: 128 + N instead)
    const char* name;  // a word for scripts and the report
    const char* meaning;
    const char* hint;  // what the operator does next; empty after a success
};

// Every outcome with its code, in the order --help lists them.
const std::vector<OutcomeInfo>& Outcomes();
const OutcomeInfo& InfoOf(Outcome outcome);

// The outcome that a message box or a status line tells, if it tells one.
std::optional<Outcome> OutcomeOfBox(std::string_view caption, std::string_view text);
std::optional<Outcome> OutcomeOfStatusLine(std::string_view line);

// A word for the furthest stage a run reached, for its record.
const char* StageName(DeviceStage stage);

// Follows the runs of one program start. Each run begins with the Upgrade press's first status
// line; within a run the first message that tells its outcome decides it, read against how far
// the run had come: once the firmware is stored, a refused login or a foreign address on the
// device's page no longer tells a run that left the device as it was, and once the new version is
// confirmed a failure of the last removal pass does not undo the upgrade.
class RunRecorder {
  public:
    explicit RunRecorder(std::function<DeviceStage()> stage = {},
                         std::function<bool()> pageReadWhole = {})
        : stage_(std::move(stage)), pageReadWhole_(std::move(pageReadWhole)) {}

    void Box(std::string_view caption, std::string_view text);
    void Status(const std::string& before, const std::string& after);
    // Called with every event, so that the furthest stage of the run is known at its end.
    void NoteStage();

    // The outcome of the last run (never Running): a run that nothing decided counts as not
    // confirmed once its firmware was stored, as a transfer error before.
    Outcome Final() const;
    int Runs() const { return runs_; }
    // The last run's outcome as far as a message told it (Running while none has).
    Outcome Told() const { return outcome_; }
    // The status box's last `n` lines as the operator saw them.
    std::vector<std::string> LastStatusLines(std::size_t n) const;
    const std::string& DecidingMessage() const { return decidingMessage_; }
    // The furthest stage the last run reached.
    DeviceStage Furthest() const { return furthest_; }
    // What the outcome means and what to do next, as the last run's deciding message tells it
    // (the outcome table's own texts for any other outcome).
    std::string Meaning(Outcome outcome) const;
    std::string Hint(Outcome outcome) const;
    // A note the last run's end left (a failed removal pass after a confirmed upgrade), once.
    std::string TakeNote();
    // The version the device showed before the last run's upgrade ("Current Firmware Version").
    const std::string& VersionShownBefore() const { return versionBefore_; }

    // Why a message told another outcome than its own.
    enum class Reason {
        None,
        PageNotWhole,     // the page was read only in part, so the address was not found in it
        LoginAfterStore,  // after the firmware was stored, the device refused the web login
        MacAfterStore,    // after the firmware was stored, its page showed a foreign address
        RemovalFailed,    // the new version was confirmed; the last removal pass failed
    };
    Reason Why() const { return reason_; }

  private:
    void Decide(Outcome outcome, std::string_view message);

    std::function<DeviceStage()> stage_;
    std::function<bool()> pageReadWhole_;
    Reason reason_ = Reason::None;
    std::string note_;
    Outcome outcome_ = Outcome::NoRun;
    DeviceStage furthest_ = DeviceStage::NoRun;
    int runs_ = 0;
    std::string status_;
    std::string decidingMessage_;
    std::string versionBefore_;
};

// A front end that lets the recorder see what the dialogs show before passing it on.
class RecordingFrontEnd : public FrontEnd {
  public:
    // `onEvent` runs after each event (the launcher says what other threads noted then).
    RecordingFrontEnd(FrontEnd* inner, RunRecorder& recorder, std::function<void()> onEvent = {})
        : inner_(inner), recorder_(recorder), onEvent_(std::move(onEvent)) {}

    void DialogOpened(Window dialog) override;
    void DialogClosed(Window dialog) override;
    void TextChanged(Window window, const std::string& before) override;
    void ProgressChanged(Window bar) override;
    void MessageBoxOpened(const MessageBoxInfo& box) override;
    void MessageBoxClosed(const MessageBoxInfo& box) override;

  private:
    void After() {
        if (onEvent_)
            onEvent_();
    }

    FrontEnd* inner_;
    RunRecorder& recorder_;
    std::function<void()> onEvent_;
};

}  // namespace plat::posix
