// SPDX-License-Identifier: Apache-2.0
#include "web/status_page.h"

#include <string>
#include <string_view>

#include "app/run_end.h"
#include "diag/trace.h"
#include "platform/net.h"
#include "platform/system.h"
#include "platform/ui.h"
#include "resources/dialogs.h"
#include "shared/catalogue.h"
#include "shared/profile.h"
#include "shared/status_box.h"
#include "web/connection.h"
#include "web/login_prompt.h"
#include "web/page_markers.h"

namespace {

constexpr unsigned kBeforeReadMs = 500;
constexpr std::size_t kReceiveLimit = 16000;
constexpr std::size_t kMakerPrefixLength = 8;

// The answer on the web connection as far as it has arrived. A device may send it in several
// pieces, cut anywhere, markers included, and each piece comes with a read event of its own; the
// answer is examined once it is whole (its Content-Length reached, or the connection closed by
// the device) or once the 16000 bytes that are kept are full. Until then the web watchdog keeps
// running, and at its expiry what has arrived is examined as it stands, whether the answer
// announced a longer length or none. Nothing beyond the kept bytes is ever read or stored,
// however much the device sends. One answer per connection: nothing after it is read.
struct StatusAnswer {
    plat::Socket socket = plat::kInvalidSocket;
    std::string received;     // at most kReceiveLimit bytes
    bool paused = false;      // the pause before the first read is made once
    bool ended = false;       // the device closed or reset the connection
    bool closeAsked = false;  // the close notice has been asked for
    bool examined = false;
};

StatusAnswer answer;
// Whether the last examined answer was read whole; a page read in part may hold its markers in
// what was never read.
bool lastReadWhole = true;

bool AnswerWhole() {
    const auto size = AnnouncedAnswerSize(answer.received);
    if (size) {
        return answer.received.size() >= *size;
    }
    return answer.ended;
}

// Nothing more will be taken in: the answer is whole, the device has closed the connection (a
// page cut short by its close is not whole, but no more of it comes), or the kept bytes are full.
bool AnswerReady() {
    return AnswerWhole() || answer.ended || answer.received.size() >= kReceiveLimit;
}

// Takes what the connection holds now, without waiting: up to the kept bytes' end, the device's
// close, or the first read that would block. What lies beyond the kept bytes stays unread.
void TakeWhatArrived(plat::Socket s) {
    while (!answer.ended && answer.received.size() < kReceiveLimit) {
        const std::size_t had = answer.received.size();
        answer.received.resize(kReceiveLimit);
        const long n = plat::SocketRecv(s, answer.received.data() + had, kReceiveLimit - had);
        answer.received.resize(had + static_cast<std::size_t>(n > 0 ? n : 0));
        if (n == 0) {
            answer.ended = true;
        } else if (n < 0) {
            // A reset ends the answer as a close does; a read that would block waits for the
            // next notice.
            answer.ended = plat::LastSocketError() != plat::wsa::kWouldBlock;
            break;
        }
    }
}

// Keeps what the page shows; a text longer than the field is cut at the field's size.
template <std::size_t N>
void Keep(FixedText<N>& field, std::string_view text) {
    field.clear();
    if (!field.assign(text)) {
        DebugTrace("status page text cut to %d characters", static_cast<int>(N - 1));
    }
}

int RefusedLogin() {
    plat::Window dialog = PROC_PROF.hMainWnd;
    plat::StopTimer(dialog, timer::kProgressStep);
    plat::ShowMessageBox(
        dialog, CatalogueText(msg::kInvalidPassword), CatalogueText(msg::kPasswordError),
        {plat::BoxButtons::Ok, plat::BoxIcon::Error, true}, plat::SystemDefaultLanguage());
    plat::ProgressSetStep(PROC_PROF.hProgressBar, 0);
    plat::ProgressSetPosition(PROC_PROF.hProgressBar, 0);
    PROC_PROF.WebPassword.clear();
    // The prompt's new main dialog starts from a run at rest: nothing of this run may go on
    // under it (its timers, its connections, its unpacked package).
    AbandonRun();
    plat::EndModalDialog(dialog, plat::kIdOk);
    plat::RunModalDialog(resources::kDialogLogin, nullptr, LoginPromptProc, 0);
    return 0;
}

int ForeignDevice() {
    if (!lastReadWhole) {
        // The box is the one of a foreign device, but the page may carry the maker's address in
        // the part that was not read: the trace tells which it was.
        DebugTrace(
            "status page not read whole: no MAC address with the maker's prefix in its "
            "first %d bytes",
            static_cast<int>(answer.received.size()));
    }
    plat::Window dialog = PROC_PROF.hMainWnd;
    plat::StopTimer(dialog, timer::kProgressStep);
    const char* text = CatalogueText(msg::kDeviceIdentity);
    plat::ShowMessageBox(dialog, text, CatalogueText(msg::kProtectionError),
                         {plat::BoxButtons::Ok, plat::BoxIcon::Error, true},
                         plat::SystemDefaultLanguage());
    AppendStatus(text);
    return 0;
}

// After the upgrade a reading that shows no version must not confirm it with the version an
// earlier reading left; before it, the operator is asked as for a device that did not answer.
void VersionUnreadable() {
    if (PROC_PROF.Run_State != run_state::GetMAC) {
        return;
    }
    DebugTrace("No firmware version on the status page");
    if (PROC_PROF.FirmwareSent != 0) {
        PROC_PROF.CompleteFirmwareVersion.clear();
    } else {
        PROC_PROF.VersionUnknown = 1;
    }
}

}  // namespace

void StartStatusAnswer() {
    answer = StatusAnswer{};
    answer.socket = PROC_PROF.WebConnSocket;
}

void ForgetEarlierReading() {
    PROC_PROF.DeviceMac.clear();
    PROC_PROF.CompleteFirmwareVersion.clear();
    PROC_PROF.CutomerVersion.clear();
    lastReadWhole = true;
}

bool LastStatusPageReadWhole() {
    return lastReadWhole;
}

bool StatusAnswerAwaited() {
    return answer.socket == PROC_PROF.WebConnSocket && answer.socket != plat::kInvalidSocket &&
           !answer.examined;
}

bool StatusAnswerBegun() {
    if (!StatusAnswerAwaited()) {
        return false;
    }
    TakeWhatArrived(answer.socket);
    return !answer.received.empty();
}

int ReceiveStatusAnswer() {
    const plat::Socket s = PROC_PROF.WebConnSocket;
    if (answer.socket != s) {
        StartStatusAnswer();
    }
    if (answer.examined) {
        DebugTrace("status page answer read already");
        return 0;
    }
    if (!answer.paused) {
        answer.paused = true;
        plat::PauseMs(kBeforeReadMs);
    }
    TakeWhatArrived(s);
    if (answer.received.empty()) {
        if (answer.ended) {
            // Closed without a byte: no answer; the watchdog tries again.
            DebugTrace("status page answer: connection closed without an answer");
        }
        return 0;
    }
    if (!AnswerReady()) {
        DebugTrace("status page answer: %d bytes so far", static_cast<int>(answer.received.size()));
        if (!answer.closeAsked) {
            // The device's close ends an answer too, the only end of one without a length; the
            // connection reports it only when asked.
            answer.closeAsked = true;
            plat::SocketAsyncSelect(s, PROC_PROF.hMainWnd, WSA_ASYNC,
                                    plat::kFdRead | plat::kFdClose);
        }
        return 0;
    }
    return 1;
}

int ReadStatusPage() {
    // The answer is outside input: kept in at most 16000 bytes, and searched as the
    // zero-terminated text it forms, whatever and however much the device sends.
    answer.examined = true;
    lastReadWhole = AnswerWhole();
    if (!lastReadWhole) {
        const auto size = AnnouncedAnswerSize(answer.received);
        if (answer.received.size() >= kReceiveLimit) {
            DebugTrace(
                "status page answer not read whole: the %d bytes kept are full, the rest "
                "is not read",
                static_cast<int>(kReceiveLimit));
        } else if (size) {
            DebugTrace("status page answer not read whole: %d of the %d bytes announced arrived",
                       static_cast<int>(answer.received.size()), static_cast<int>(*size));
        } else {
            DebugTrace("status page answer not read whole: %d bytes, without a length or a close",
                       static_cast<int>(answer.received.size()));
        }
    }
    const std::string buffer(answer.received.c_str());
    DebugTrace("recvbuf= %s", buffer.c_str());
    const std::uint16_t state = PROC_PROF.Run_State;
    if (state != run_state::GetMAC && state != run_state::PutUpdateHtm_2) {
        return 1;
    }
    const std::string_view page(buffer);

    const StatusPageFacts facts = ExamineStatusPage(page);
    if (facts.missing) {
        DebugTrace("WEB Page do not found");
        PROC_PROF.VersionUnknown = 1;
        if (PROC_PROF.FirmwareSent != 0 && state == run_state::GetMAC) {
            PROC_PROF.CompleteFirmwareVersion.clear();
        }
        return 1;
    }
    if (facts.unauthorized) {
        return RefusedLogin();
    }
    CloseWebSocket();

    if (facts.tableCells) {
        PROC_PROF.firmware0809 = 1;
        if (facts.scriptMac) {
            PROC_PROF.newfirmware = 1;
        }
    } else {
        PROC_PROF.firmware0809 = 0;
        PROC_PROF.newfirmware = 0;
    }
    DebugTrace("newfirmware = %d", static_cast<int>(PROC_PROF.newfirmware));
    DebugTrace("firmware0809 = %d", static_cast<int>(PROC_PROF.firmware0809));

    PROC_PROF.DeviceMac.clear();
    if (facts.macFound) {
        Keep(PROC_PROF.DeviceMac, facts.mac);
        DebugTrace("Macaddress = %s", PROC_PROF.DeviceMac.c_str());
    }
    // Exactly the prefix, case included; an empty or short address never matches.
    if (PROC_PROF.DeviceMac.view().substr(0, kMakerPrefixLength) !=
        MakerPrefix().substr(0, kMakerPrefixLength)) {
        return ForeignDevice();
    }
    if (facts.versionFound) {
        Keep(PROC_PROF.CompleteFirmwareVersion, facts.version);
        DebugTrace("PROC_PROF,CompleteFirmwareVersion = %s",
                   PROC_PROF.CompleteFirmwareVersion.c_str());
    }
    if (!facts.versionFound || facts.version.empty()) {
        VersionUnreadable();
    }
    if (facts.customerFound) {
        Keep(PROC_PROF.CutomerVersion, facts.customer);
        DebugTrace("PROC_PROF.CutomerVersion = %s", PROC_PROF.CutomerVersion.c_str());
    }
    return 1;
}
