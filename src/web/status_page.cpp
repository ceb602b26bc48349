#include "web/status_page.h"

#include <string>
#include <string_view>

#include "app/main_dialog.h"
#include "app/profile.h"
#include "app/run_end.h"
#include "app/status_box.h"
#include "diag/trace.h"
#include "firmware/catalogue.h"
#include "platform/net.h"
#include "platform/system.h"
#include "platform/ui.h"
#include "resources/dialogs.h"
#include "web/connection.h"
#include "web/login_prompt.h"
#include "web/page_markers.h"

namespace {

constexpr unsigned kBeforeReadMs = 500;
constexpr std::size_t kReceiveLimit = 16000;
constexpr std::size_t kMakerPrefixLength = 8;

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
    plat::Window dialog = PROC_PROF.hMainWnd;
    plat::StopTimer(dialog, timer::kProgressStep);
    const char* text = CatalogueText(msg::kDeviceIdentity);
    plat::ShowMessageBox(dialog, text, CatalogueText(msg::kProtectionError),
                         {plat::BoxButtons::Ok, plat::BoxIcon::Error, true},
                         plat::SystemDefaultLanguage());
    AppendStatus(text);
    return 0;
}

}  // namespace

int ReadStatusPage() {
    plat::PauseMs(kBeforeReadMs);
    // The answer is outside input: one bounded read into a cleared buffer one byte longer, so
    // the text is always terminated, whatever and however much the device sends.
    std::string buffer(kReceiveLimit + 1, '\0');
    const long received = plat::SocketRecv(PROC_PROF.WebConnSocket, buffer.data(), kReceiveLimit);
    DebugTrace("recvbuf= %s", buffer.data());
    if (received == plat::kSocketError) {
        return 1;
    }
    const std::uint16_t state = PROC_PROF.Run_State;
    if (state != run_state::GetMAC && state != run_state::PutUpdateHtm_2) {
        return 1;
    }
    // The page is searched as the zero-terminated text it was read into.
    const std::string_view page(buffer.data());

    const StatusPageFacts facts = ExamineStatusPage(page);
    if (facts.missing) {
        DebugTrace("WEB Page do not found");
        PROC_PROF.VersionUnknown = 1;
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
    if (facts.customerFound) {
        Keep(PROC_PROF.CutomerVersion, facts.customer);
        DebugTrace("PROC_PROF.CutomerVersion = %s", PROC_PROF.CutomerVersion.c_str());
    }
    return 1;
}
