// SPDX-License-Identifier: Apache-2.0
// A test's hand inside a dialog loop: acts once, at the loop's first idle moment, on the dialog
// that is open then. Message boxes are left unanswered unless `answerBoxes` is set, in which case
// each gets its default button.
#pragma once

#include <chrono>
#include <functional>

#include "platform/posix/model.h"

namespace testsupport {

struct FirstIdle : plat::posix::Agent {
    std::function<void(plat::Window)> act;
    bool answerBoxes = false;
    bool done = false;

    void BoxOpened(plat::posix::MessageBoxInfo& box) override {
        if (!answerBoxes)
            return;
        box.answer = plat::posix::BoxButtonIds(box.style.buttons).front();
        box.answered = true;
    }
    bool Idle() override {
        if (done)
            return false;
        done = true;
        act(plat::posix::TopDialog());
        return true;
    }
    std::chrono::steady_clock::time_point NextWake() override {
        return std::chrono::steady_clock::time_point::max();
    }
};

}  // namespace testsupport
