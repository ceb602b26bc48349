// SPDX-License-Identifier: Apache-2.0
// The test driver over the POSIX dialog model: a session is the loop's agent, which leaves
// message boxes waiting for the test's answer (up to its patience) and wakes the loop while a test
// pumps, so that a condition set by another thread is seen.
#include "platform/test_driver.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <utility>

#include "platform/posix/model.h"
#include "platform/posix/registry_source.h"

namespace plat::driver {
namespace {

using Clock = std::chrono::steady_clock;
// Bounds one sleep of the loop while a test pumps: RunLoopUntil() asks its condition once per
// iteration, so a flag that another thread sets without posting a message is still noticed after
// about this long.
constexpr auto kPumpSlice = std::chrono::milliseconds(10);

class DriverAgent : public posix::Agent {
  public:
    explicit DriverAgent(unsigned patienceMs) : patience_(patienceMs) {}

    // Runs inside ShowMessageBox, before its waiting loop. With zero patience the box is answered
    // here, so that loop ends without a single iteration.
    void BoxOpened(posix::MessageBoxInfo& box) override {
        shown_.push_back(Describe(box));
        if (patience_.count() == 0) {
            TakeDefault(box);
            return;
        }
        // A box may take the place (and address) of one that has closed.
        std::erase_if(deadlines_, [&](const auto& d) { return d.first == &box; });
        deadlines_.emplace_back(&box, Clock::now() + patience_);
    }

    // Closed boxes are dropped first: the pointers lead to locals of ShowMessageBox and dangle
    // once it has returned, so they are compared with the waiting boxes before one is
    // dereferenced.
    bool Idle() override {
        const auto waiting = posix::WaitingMessageBoxes();
        std::erase_if(deadlines_, [&](const auto& d) {
            return std::find(waiting.begin(), waiting.end(), d.first) == waiting.end();
        });
        const auto now = Clock::now();
        bool acted = false;
        for (auto& [box, deadline] : deadlines_) {
            if (deadline > now || box->answered)
                continue;
            TakeDefault(*box);
            acted = true;
        }
        return acted;
    }

    // An entry of a box that has closed may still count here. It costs an early wake-up at most,
    // and the next Idle() drops it.
    Clock::time_point NextWake() override {
        Clock::time_point wake =
            pumping_ > 0 ? Clock::now() + kPumpSlice : Clock::time_point::max();
        for (const auto& d : deadlines_) wake = std::min(wake, d.second);
        return wake;
    }

    static BoxInfo Describe(const posix::MessageBoxInfo& box) {
        return {box.owner, box.text, box.caption, box.style.buttons, box.style.icon};
    }

    int takenByDefault_ = 0;
    int pumping_ = 0;
    std::vector<BoxInfo> shown_;

  private:
    // The default is the first button offered, so a Yes/No box is answered with kIdYes.
    void TakeDefault(posix::MessageBoxInfo& box) {
        box.answer = posix::BoxButtonIds(box.style.buttons).front();
        box.answered = true;
        ++takenByDefault_;
    }

    std::chrono::milliseconds patience_;
    std::vector<std::pair<posix::MessageBoxInfo*, Clock::time_point>> deadlines_;
};

// The loop holds a raw pointer to this object from SetAgent(), so it must stay in place for as
// long as it is registered.
std::optional<DriverAgent> active;

Window EditOrNull(Window dialog, int id) {
    Window c = ControlOf(dialog, id);
    return (c != nullptr && c->IsEdit() && c->enabled && c->visible) ? c : nullptr;
}

}  // namespace

Session::Session(unsigned boxPatienceMs) {
    active.emplace(boxPatienceMs);
    posix::SetAgent(&*active);
}

Session::~Session() {
    // Unregistered before it is destroyed, or the loop would be left with a pointer to a dead
    // agent.
    posix::SetAgent(nullptr);
    active.reset();
}

int Session::BoxesTakenByDefault() const {
    return active ? active->takenByDefault_ : 0;
}

std::vector<BoxInfo> Session::BoxesShown() const {
    return active ? active->shown_ : std::vector<BoxInfo>{};
}

std::vector<DialogInfo> OpenDialogs() {
    std::vector<DialogInfo> out;
    for (Window w : posix::OpenDialogs()) out.push_back({w, w->templateId, w->text});
    return out;
}

std::vector<BoxInfo> OpenMessageBoxes() {
    std::vector<BoxInfo> out;
    for (const posix::MessageBoxInfo* box : posix::WaitingMessageBoxes()) {
        out.push_back(DriverAgent::Describe(*box));
    }
    return out;
}

// Answers the newest waiting box, and only with a button it offers. The box is merely marked: the
// ShowMessageBox call that owns it returns when its own loop next looks.
bool AnswerMessageBox(int buttonId) {
    posix::MessageBoxInfo* box = posix::OpenMessageBox();
    if (box == nullptr)
        return false;
    const auto offered = posix::BoxButtonIds(box->style.buttons);
    if (std::find(offered.begin(), offered.end(), buttonId) == offered.end())
        return false;
    box->answer = buttonId;
    box->answered = true;
    return true;
}

void PressEscape(Window dialog) {
    posix::PressEscape(dialog);
}

void PressEnter(Window dialog) {
    posix::PressEnter(dialog);
}

void PressTab(Window dialog) {
    posix::PressTab(dialog);
}

ControlState ControlStateOf(Window dialog, int id) {
    Window c = ControlOf(dialog, id);
    if (c == nullptr)
        return {};
    return {true, c->text, c->enabled, c->visible, FocusedControl() == c};
}

// The dialog's handler runs within this call. If it opens a modal dialog or a message box, the
// call does not return until that has closed.
bool PressButton(Window dialog, int id) {
    Window c = ControlOf(dialog, id);
    if (c == nullptr || c->controlKind != ControlKind::Button || !c->enabled || !c->visible)
        return false;
    SetFocusTo(c);  // as a click gives a Windows button the focus
    return posix::PressButton(c);
}

// The text replaces what the field held, rather than being added to it, and posix::TypeText cuts
// it to the field's limit.
bool TypeText(Window dialog, int id, std::string_view text) {
    Window c = EditOrNull(dialog, id);
    if (c == nullptr)
        return false;
    posix::TypeText(c, std::string(text));
    return true;
}

// Visibility is checked here because posix::ChooseListItem checks only that the list is alive and
// enabled and that the index is in range.
bool ChooseListItem(Window dialog, int id, int index) {
    Window c = ControlOf(dialog, id);
    return c != nullptr && c->controlKind == ControlKind::DropDownList && c->visible &&
           posix::ChooseListItem(c, index);
}

bool PumpUntil(const std::function<bool()>& done, unsigned timeoutMs) {
    // Without a session of the test's own, one for the time of the pump.
    std::optional<Session> temporary;
    if (!active)
        temporary.emplace();
    // A counter and not a flag, since a handler run by this loop may pump again; the inner pump's
    // end must not lengthen the outer one's waits.
    ++active->pumping_;
    const bool held = posix::RunLoopUntil(done, std::chrono::milliseconds(timeoutMs));
    --active->pumping_;
    return held;
}

bool UseRegistryFixture(const std::string& regFilePath, std::string& error) {
    return posix::LoadRegistryFile(regFilePath, error);
}

void EndRegistryFixture() {
    posix::ResetRegistrySource();
}

}  // namespace plat::driver
