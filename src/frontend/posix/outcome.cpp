// SPDX-License-Identifier: Apache-2.0
#include "frontend/posix/outcome.h"

#include <algorithm>
#include <utility>

#include "frontend/posix/plain.h"
#include "shared/catalogue.h"

namespace plat::posix {
namespace {

// substr cuts at the end of the text, so a text shorter than the prefix simply compares unequal.
// An empty prefix would match every text, which is why Match skips empty texts before it gets
// here.
bool StartsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// A box or a line tells an outcome by its whole text or by how it begins. The text is the one
// the tool shows: a catalogue field in the language of the run, or a fixed English text.
struct Rule {
    int field;          // a catalogue field; kFixed: the fixed text
    const char* fixed;  // a fixed text (fixed_msg), for kFixed
    // True when the shown text need only begin with the rule's text, false when the two must be
    // equal.
    bool prefix;
    Outcome outcome;
};

// Match compares with this before it looks anything up, so the negative value never reaches
// CatalogueText.
constexpr int kFixed = -1;
// Readable names for Rule::prefix in the two tables below.
constexpr bool kWhole = false;
constexpr bool kLead = true;

// The null text is never read: Match takes `fixed` only when the field is kFixed.
constexpr Rule Field(int field, bool prefix, Outcome outcome) {
    return {field, nullptr, prefix, outcome};
}
// The text must not be null, since Match turns it into a string_view, which counts its length.
constexpr Rule Fixed(const char* text, bool prefix, Outcome outcome) {
    return {kFixed, text, prefix, outcome};
}

// The table holds catalogue numbers, not texts; Match looks the texts up on each call. The first
// rule that fits wins, so a lead that also covers a longer text must come after the rule for that
// longer text.
constexpr Rule kBoxRules[] = {
    Field(msg::kUpgradeSucceeded, kWhole, Outcome::Confirmed),
    Field(msg::kSameVersion, kWhole, Outcome::SameVersion),
    Field(msg::kUnsupported, kLead, Outcome::NoUpgradePath),  // + the version's name
    Field(msg::kNoUpgradeVersion, kWhole, Outcome::NoUpgradePath),
    Field(msg::kDeviceIdentity, kWhole, Outcome::WrongDevice),
    Field(msg::kInvalidPassword, kWhole, Outcome::LoginRefused),
    Fixed(fixed_msg::kFirmwareNotFound, kWhole, Outcome::PackageError),
    Fixed(fixed_msg::kFileErrorLead, kLead, Outcome::PackageError),
    Field(msg::kCannotOpenIni, kWhole, Outcome::PackageError),
    Field(msg::kWinsockInit, kWhole, Outcome::TransferError),
    Fixed(fixed_msg::kDataSocketInit, kWhole, Outcome::TransferError),
    Field(msg::kUpgradeError, kWhole, Outcome::TransferError),
    Field(msg::kNoResponse, kWhole, Outcome::NotConfirmed),
    Field(msg::kCompareError, kWhole, Outcome::NotConfirmed),
};

// In this order: the ISP directory's line is an error line of the package, not of the exchange.
constexpr Rule kStatusRules[] = {
    Fixed(fixed_msg::kCannotGetVersion, kWhole, Outcome::NoUpgradePath),
    Fixed(fixed_msg::kFirmwareNotFound, kWhole, Outcome::PackageError),
    Fixed(fixed_msg::kFileErrorLead, kLead, Outcome::PackageError),
    Fixed(fixed_msg::kIspDirectoryLead, kLead, Outcome::PackageError),
    Fixed(fixed_msg::kErrorLead, kLead, Outcome::TransferError),
    Fixed(fixed_msg::kCannotSendPacket, kWhole, Outcome::TransferError),
    Field(msg::kUpgradeError, kWhole, Outcome::TransferError),
};

// Tries the rules from the top and returns the outcome of the first that fits, or nullopt when the
// text tells no outcome. The array's size is deduced, so both tables share this code.
template <std::size_t N>
std::optional<Outcome> Match(const Rule (&rules)[N], std::string_view text) {
    for (const Rule& r : rules) {
        const std::string_view told = r.field == kFixed ? r.fixed : CatalogueText(r.field);
        // A language whose block lacks the text shows an empty one, which tells nothing.
        if (told.empty())
            continue;
        if (r.prefix ? StartsWith(text, told) : text == told)
            return r.outcome;
    }
    return std::nullopt;
}

// Status compares this with the whole text of the status box, not with one line of it.
constexpr std::string_view kRunStartLine = fixed_msg::kCatchingFirmware;
// Only the lead of a line; Status keeps what follows it as the version.
constexpr std::string_view kVersionLine = fixed_msg::kCurrentVersion;

// Splits at line feeds and drops carriage returns, keeping empty lines in the middle: "a\r\n\r\nb"
// gives "a", "" and "b". A line feed at the very end adds no empty line after it.
std::vector<std::string> LinesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::string cur;
    for (char c : text) {
        if (c == '\n') {
            lines.push_back(cur);
            cur.clear();
        } else if (c != '\r') {
            cur += c;
        }
    }
    if (!cur.empty())
        lines.push_back(cur);
    return lines;
}

}  // namespace

// Built on the first call and kept until the program ends, so the references that this and InfoOf
// hand out stay valid. Outcome::Running has no row, because it is not a result.
const std::vector<OutcomeInfo>& Outcomes() {
    static const std::vector<OutcomeInfo> table = {
        {Outcome::Confirmed, 0, "confirmed", "the device runs the target firmware", ""},
        {Outcome::OperatorBound, kExitOperatorGaveUp, "operator-bound",
         "the scripted operator gave up (a wait passed its bound, or nobody was left to answer)",
         "answer the question it waited for (an `answer` line, or --assume=yes|no), or raise "
         "--operator-timeout"},
        {Outcome::SameVersion, 10, "same-version",
         "the device already runs the package's firmware; nothing was sent",
         "nothing to do; to upgrade to another version, place that package in the directory the "
         "tool is started from"},
        {Outcome::NoUpgradePath, 11, "no-upgrade-path",
         "the package or the device's version is not supported, no upgrade path leads from one "
         "to the other, or the device's version could not be read and the upgrade was declined",
         "check that the package is the right one for this device; if the version could not be "
         "read, check the cable and the device's web page and run again"},
        {Outcome::WrongDevice, 12, "wrong-device",
         "the device's MAC address does not carry the maker's prefix",
         "check that the cable leads to the right device; the tool upgrades only the maker's "
         "devices"},
        {Outcome::LoginRefused, 13, "login-refused",
         "the device refused the web login and the run ended at the password prompt",
         "give the device's password (a `password` line, or type it at the prompt) and press "
         "Upgrade again"},
        {Outcome::PackageError, 14, "package-error",
         "the firmware package could not be unpacked, found or read (files, e5, allftp.txt, "
         "ISP.txt)",
         "place a complete package (files and e5) in the directory the tool is started from, "
         "check ISP.txt there, and run again (flashmoor --preflight checks the package)"},
        {Outcome::TransferError, 15, "transfer-error",
         "the exchange with the device failed (web or FTP connection, a refused command, a "
         "transfer that stopped)",
         "check the cable, the adapter's address and the device's power; if firmware may have "
         "been stored, keep the device powered and run the upgrade again"},
        {Outcome::NotConfirmed, 16, "not-confirmed",
         "the firmware was stored but the device never came back, or came back without the "
         "target version",
         "keep the device powered, wait for it to restart, and run the upgrade again; its page "
         "shows which version it runs"},
        {Outcome::NoRun, 17, "no-run",
         "no upgrade run ended: start-up stopped (no adapter, no gateway, selection cancelled) "
         "or the dialog was closed without one",
         "connect the device to an adapter with a static address and the device as its gateway "
         "(see --list-adapters), then press Upgrade"},
        {Outcome::Interrupted, kExitSignalBase, "interrupted",
         "a signal ended the program (the code is 128 plus its number: 130 Ctrl-C, 143 SIGTERM, "
         "129 SIGHUP, 131 SIGQUIT)",
         "see what the program said about the device on stderr; run the upgrade again"},
    };
    return table;
}

// For an outcome without a row, such as Running, the function calls itself once with
// TransferError. That row must stay in the table, or the recursion would not end.
const OutcomeInfo& InfoOf(Outcome outcome) {
    const auto& table = Outcomes();
    auto it = std::find_if(table.begin(), table.end(),
                           [&](const OutcomeInfo& i) { return i.outcome == outcome; });
    // A run that nothing decided is counted where Final() puts it; this is only a fallback.
    return it != table.end() ? *it : InfoOf(Outcome::TransferError);
}

// The text alone decides; the caption is accepted but plays no part.
std::optional<Outcome> OutcomeOfBox(std::string_view /*caption*/, std::string_view text) {
    return Match(kBoxRules, text);
}

// Expects one line without its line end, because the kWhole rules compare for equality.
std::optional<Outcome> OutcomeOfStatusLine(std::string_view line) {
    return Match(kStatusRules, line);
}

// The two Before stages belong to a run that is over, so they read as "none" here. A stage taken
// from RunRecorder::Furthest is never one of them, since NoteStage has turned them into Stored and
// Confirmed.
const char* StageName(DeviceStage stage) {
    switch (stage) {
        case DeviceStage::NoRun:
        case DeviceStage::StoredBefore:
        case DeviceStage::ConfirmedBefore:
            return "none";
        case DeviceStage::BeforeFirmware:
            return "before-firmware";
        case DeviceStage::Storing:
            return "storing";
        case DeviceStage::Stored:
            return "stored";
        case DeviceStage::Confirmed:
            return "confirmed";
    }
    // Reached only by a value outside the enumerators.
    return "none";
}

// Records the outcome a message tells, corrected by how far the run had come. Box and Status call
// NoteStage first, so furthest_ is current here. Before the first run outcome_ is NoRun, not
// Running, so messages shown during start-up decide nothing.
void RunRecorder::Decide(Outcome outcome, std::string_view message) {
    // The first message of a run tells its outcome; what follows it only repeats or explains.
    if (outcome_ != Outcome::Running)
        return;
    // Relies on DeviceStage listing its values in the order a run passes through them; true for
    // Confirmed as well as Stored.
    const bool stored = furthest_ >= DeviceStage::Stored;
    reason_ = Reason::None;
    // Tested first because a confirmed device outweighs whatever the message says. For example, an
    // upgrade error box at stage Confirmed tells TransferError, but the run is recorded as
    // Confirmed with the reason RemovalFailed and a note that quotes the box.
    if (furthest_ == DeviceStage::Confirmed && outcome != Outcome::Confirmed) {
        // The device runs the new firmware: only the page file's removal is left undone.
        reason_ = Reason::RemovalFailed;
        note_ =
            "the device runs the new firmware; the last pass, which removes a page file from "
            "it, failed: " +
            std::string(message);
        outcome = Outcome::Confirmed;
    } else if (outcome == Outcome::WrongDevice && pageReadWhole_ && !pageReadWhole_()) {
        // An address missing from a page read only in part proves nothing about the device. This
        // case must come before the next one, which would otherwise blame the address for a page
        // that was cut short after the store. Without a pageReadWhole_ callback the page counts as
        // whole.
        reason_ = Reason::PageNotWhole;
        outcome = stored ? Outcome::NotConfirmed : Outcome::TransferError;
    } else if (outcome == Outcome::WrongDevice && stored) {
        reason_ = Reason::MacAfterStore;
        outcome = Outcome::NotConfirmed;
    } else if (outcome == Outcome::LoginRefused && stored) {
        reason_ = Reason::LoginAfterStore;
        outcome = Outcome::NotConfirmed;
    }
    // Leaving Running closes the run to later messages until Status sees the next start line.
    outcome_ = outcome;
    // Copied, since the view points into the caller's text. It keeps the message as shown, even
    // when the outcome above was changed.
    decidingMessage_.assign(message);
}

// Only a page cut short before the store needs its own text, because the table's transfer error
// does not mention it. After the store the outcome is NotConfirmed; its table text stands and Hint
// explains the page.
std::string RunRecorder::Meaning(Outcome outcome) const {
    if (outcome == outcome_ && reason_ == Reason::PageNotWhole &&
        !(furthest_ >= DeviceStage::Stored))
        return "the device's status page was not read whole (it stopped short of its end, or "
               "went on past the 16000 bytes the tool reads), so the maker's MAC address was not "
               "found in what arrived";
    return InfoOf(outcome).meaning;
}

std::string RunRecorder::Hint(Outcome outcome) const {
    // reason_ describes outcome_ alone, so another outcome, say Interrupted, gets the table's
    // hint.
    if (outcome != outcome_)
        return InfoOf(outcome).hint;
    constexpr std::string_view kStored =
        "the firmware was stored on the device; after its restart ";
    constexpr std::string_view kCheck =
        ": keep it powered, wait for it to restart, and check on its page which version it runs";
    // The cases after a store build one sentence from kStored, what was found, and kCheck.
    // RemovalFailed goes with Confirmed, whose table hint is empty; its explanation is in the note
    // instead.
    switch (reason_) {
        case Reason::None:
        case Reason::RemovalFailed:
            break;
        case Reason::PageNotWhole:
            if (furthest_ >= DeviceStage::Stored)
                return std::string(kStored) + "its status page was not read whole" +
                       std::string(kCheck);
            return "check the cable and the device's web page (the trace log says how much of it "
                   "arrived), then run again";
        case Reason::LoginAfterStore:
            return std::string(kStored) +
                   "it refused the web login (a factory reset may have restored another "
                   "password)" +
                   std::string(kCheck) + ", with the password it takes now";
        case Reason::MacAfterStore:
            return std::string(kStored) +
                   "its page showed a MAC address without the maker's prefix" +
                   std::string(kCheck) + " and which address";
    }
    return InfoOf(outcome).hint;
}

std::string RunRecorder::TakeNote() {
    // The exchange empties note_, so a second call returns an empty string and the note is not
    // shown twice.
    return std::exchange(note_, std::string());
}

// Without a stage callback furthest_ stays at NoRun, and Decide then treats each message as coming
// before the store.
void RunRecorder::NoteStage() {
    if (!stage_)
        return;
    DeviceStage now = stage_();
    // A run that has just ended still counts for how far it came.
    if (now == DeviceStage::StoredBefore)
        now = DeviceStage::Stored;
    else if (now == DeviceStage::ConfirmedBefore)
        now = DeviceStage::Confirmed;
    // Within a run the stage only rises, so a callback that falls back to an earlier stage does
    // not lose the fact that firmware was stored.
    furthest_ = std::max(furthest_, now);
}

void RunRecorder::Box(std::string_view caption, std::string_view text) {
    // Must come before Decide, which reads furthest_ to judge the message.
    NoteStage();
    if (auto o = OutcomeOfBox(caption, text))
        Decide(*o, text);
}

// Takes the status box's whole text before and after a change. It starts a new run when the start
// line appears, then looks in the new lines for the version and for an outcome.
void RunRecorder::Status(const std::string& before, const std::string& after) {
    NoteStage();
    // The box must hold the start line and nothing else, so lines added below it later do not
    // count as another run. The reset follows NoteStage, so the stage just read is not carried
    // into the new run.
    if (after == kRunStartLine) {
        ++runs_;
        // Running is what lets Decide accept a message again.
        outcome_ = Outcome::Running;
        furthest_ = DeviceStage::NoRun;
        decidingMessage_.clear();
        versionBefore_.clear();
        reason_ = Reason::None;
    }
    // Kept whole for LastStatusLines.
    status_ = after;
    for (const std::string& line : NewStatusLines(before, after)) {
        // The first version shown in a run is kept; one shown later, for instance after the
        // upgrade, does not replace it. With the lead cut off, a line that ends in 1.02 right
        // after it leaves "1.02".
        if (StartsWith(line, kVersionLine) && versionBefore_.empty())
            versionBefore_ = line.substr(kVersionLine.size());
        if (auto o = OutcomeOfStatusLine(line))
            Decide(*o, line);
    }
}

// Returns NoRun when no run has begun. OperatorBound and Interrupted are never returned, since no
// rule tells them; the caller has to know of those itself.
Outcome RunRecorder::Final() const {
    if (outcome_ != Outcome::Running)
        return outcome_;
    // Nothing told the end of the run: what the device was last known to hold decides.
    return furthest_ >= DeviceStage::Stored ? Outcome::NotConfirmed : Outcome::TransferError;
}

// Blank lines are dropped before counting, so `n` counts lines that show something: of five lines
// with two blank, n = 2 gives the last two of the remaining three.
std::vector<std::string> RunRecorder::LastStatusLines(std::size_t n) const {
    std::vector<std::string> lines = LinesOf(status_);
    lines.erase(std::remove_if(lines.begin(), lines.end(),
                               [](const std::string& l) {
                                   // Also true for an empty line, where nothing is found either.
                                   return l.find_first_not_of(' ') == std::string::npos;
                               }),
                lines.end());
    // Without this test, subtracting `n` could step before the first line. With n = 0 all lines
    // go.
    if (lines.size() > n)
        lines.erase(lines.begin(), lines.end() - static_cast<long>(n));
    return lines;
}

// As in the other handlers, the recorder comes first, then the inner front end, then the event
// callback, so both find the recorder up to date. A null inner front end is allowed: the event is
// then recorded and not shown.
void RecordingFrontEnd::DialogOpened(Window dialog) {
    recorder_.NoteStage();
    if (inner_ != nullptr)
        inner_->DialogOpened(dialog);
    After();
}

void RecordingFrontEnd::DialogClosed(Window dialog) {
    // Read before the inner front end hears of the closing, so the stage at the end of the dialog
    // still counts.
    recorder_.NoteStage();
    if (inner_ != nullptr)
        inner_->DialogClosed(dialog);
    After();
}

void RecordingFrontEnd::TextChanged(Window window, const std::string& before) {
    // A multi-line edit that is not a password field is taken as the status box. The window
    // already holds the new text, so `before` is the only source of the old one.
    if (window->IsMultilineEdit() && !window->IsPassword())
        recorder_.Status(before, window->text);
    if (inner_ != nullptr)
        inner_->TextChanged(window, before);
    After();
}

void RecordingFrontEnd::ProgressChanged(Window bar) {
    // A progress bar shows no message, so it can move the stage on but never decide an outcome.
    recorder_.NoteStage();
    if (inner_ != nullptr)
        inner_->ProgressChanged(bar);
    After();
}

void RecordingFrontEnd::MessageBoxOpened(const MessageBoxInfo& box) {
    // Box notes the stage itself, so no separate call is needed. The outcome is settled as the box
    // opens, before anyone answers it.
    recorder_.Box(box.caption, box.text);
    if (inner_ != nullptr)
        inner_->MessageBoxOpened(box);
    After();
}

void RecordingFrontEnd::MessageBoxClosed(const MessageBoxInfo& box) {
    // The box's text was judged when it opened; closing it only brings the stage up to date.
    recorder_.NoteStage();
    if (inner_ != nullptr)
        inner_->MessageBoxClosed(box);
    After();
}

}  // namespace plat::posix
