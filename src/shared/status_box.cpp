// SPDX-License-Identifier: Apache-2.0
#include "shared/status_box.h"

#include <mutex>
#include <string>

#include "platform/system.h"
#include "platform/ui.h"
#include "shared/profile.h"

namespace {

// Past this length the oldest line is dropped before a new one is added, so the box stays
// within its 15000 bytes.
constexpr std::size_t kStatusTrimLength = 14800;

plat::Lock g_statusLock;

}  // namespace

void AppendStatus(std::string_view text) {
    std::lock_guard<plat::Lock> lock(g_statusLock);
    plat::Window box = PROC_PROF.hStatusBox;
    if (box == nullptr) {
        return;
    }
    std::string content = plat::GetText(box, kStatusTextSize);
    if (content.size() > kStatusTrimLength) {
        const std::size_t lineEnd = content.find('\n');
        if (lineEnd != std::string::npos) {
            content.erase(0, lineEnd + 1);
        }
    }
    if (!content.empty()) {
        content.append("\r\n");
    }
    if (PROC_PROF.StatusPrefixMode != 0) {
        content.assign(PROC_PROF.StatusPrefix.view());
    }
    content.append(text);
    plat::SetText(box, content);
    plat::EditScrollLines(box, plat::EditLineCount(box));
}

void PumpMessages() {
    plat::PumpWaitingMessages();
}
