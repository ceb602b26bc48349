// SPDX-License-Identifier: Apache-2.0
// libFuzzer target: the operator language, one action a line. A line read gives an action or a
// reason, never both; an action's echo reads back as the same action, and never shows the
// password it types.
#include <cstdint>
#include <string>
#include <string_view>

#include "frontend/operator_script.h"
#include "fuzz/support.h"
#include "platform/types.h"

namespace {

void CheckLine(std::string_view line) {
    std::string error;
    const std::optional<plat::OperatorAction> action = plat::ParseOperatorLine(line, error);
    if (!action) {
        return;
    }
    FUZZ_CHECK(error.empty());
    const std::string echo = plat::DescribeAction(*action);
    FUZZ_CHECK(!echo.empty());
    if (action->kind == plat::OperatorAction::Kind::Password) {
        FUZZ_CHECK(echo == "password " + std::string(action->text.size(), '*'));
        return;
    }
    std::string again;
    const std::optional<plat::OperatorAction> reread = plat::ParseOperatorLine(echo, again);
    FUZZ_CHECK(reread && again.empty());
    FUZZ_CHECK(reread->kind == action->kind && reread->number == action->number &&
               reread->text == action->text);
    if (action->kind == plat::OperatorAction::Kind::Press) {
        FUZZ_CHECK(plat::ButtonCalled(action->text, action->text) ==
                   (action->text.find('&') == std::string::npos));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::size_t at = 0;
    while (at <= text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        CheckLine(text.substr(at, end - at));
        at = end + 1;
    }
    return 0;
}
