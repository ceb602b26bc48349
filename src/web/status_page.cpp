#include "web/status_page.h"

#include <array>
#include <string_view>

#include "app/main_dialog.h"
#include "app/profile.h"
#include "app/status_box.h"
#include "diag/trace.h"
#include "firmware/catalogue.h"
#include "platform/net.h"
#include "platform/system.h"
#include "platform/ui.h"
#include "resources/dialogs.h"
#include "web/connection.h"
#include "web/login_prompt.h"

namespace {

constexpr unsigned kBeforeReadMs = 500;
constexpr std::size_t kReceiveLimit = 16000;
constexpr std::size_t kMakerPrefixLength = 8;

constexpr std::string_view kMissing404 = "404 Not Found";
constexpr std::string_view kMissing402 = "402 Site or Page Not Found";
constexpr std::string_view kUnauthorized = "401 Unauthorized";
constexpr std::string_view kTableCell = "<TD ";
constexpr std::string_view kScriptMac = "st_lan_mac[0]";
constexpr std::string_view kTableMac = "MacAddress_Value-3>";
constexpr std::string_view kLanLabel = "COLOR=BLUE>LAN</FONT>";
constexpr std::string_view kPlainCell = "<TD>";
constexpr std::string_view kVersion = "st_sw_ver = ";
constexpr std::string_view kCustomerVersion = "st_customer_sw_ver";

constexpr auto npos = std::string_view::npos;

bool Contains(std::string_view text, std::string_view part) {
    return text.find(part) != npos;
}

// The text between the first `open` at or after `from` and the next `close`; false when either
// delimiter is missing.
bool Between(std::string_view text, std::size_t from, char open, char close,
             std::string_view& out) {
    const std::size_t start = text.find(open, from);
    if (start == npos) {
        return false;
    }
    const std::size_t end = text.find(close, start + 1);
    if (end == npos) {
        return false;
    }
    out = text.substr(start + 1, end - start - 1);
    return true;
}

// The three ways a status page writes the LAN MAC address, tried in this order.
bool FindMac(std::string_view page, std::string_view& mac) {
    if (const std::size_t at = page.find(kScriptMac); at != npos) {
        return Between(page, at + kScriptMac.size(), '"', '"', mac);
    }
    if (const std::size_t at = page.find(kTableMac); at != npos) {
        return Between(page, at + kTableMac.size() - 1, '>', '<', mac);
    }
    if (const std::size_t at = page.find(kLanLabel); at != npos) {
        std::size_t cell = page.find(kPlainCell, at);
        for (int i = 1; i < 3 && cell != npos; ++i) {
            cell = page.find(kPlainCell, cell + 1);
        }
        if (cell == npos) {
            return false;
        }
        return Between(page, cell + kPlainCell.size() - 1, '>', '<', mac);
    }
    return false;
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
    // The answer is outside input: one bounded read, always terminated, whatever it holds.
    static std::array<char, kReceiveLimit + 1> buffer;
    buffer.fill('\0');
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

    if (Contains(page, kMissing404) || Contains(page, kMissing402)) {
        DebugTrace("WEB Page do not found");
        PROC_PROF.VersionUnknown = 1;
        return 1;
    }
    if (Contains(page, kUnauthorized)) {
        return RefusedLogin();
    }
    CloseWebSocket();

    if (Contains(page, kTableCell) || Contains(page, kScriptMac)) {
        PROC_PROF.firmware0809 = 1;
        if (Contains(page, kScriptMac)) {
            PROC_PROF.newfirmware = 1;
        }
    } else {
        PROC_PROF.firmware0809 = 0;
        PROC_PROF.newfirmware = 0;
    }
    DebugTrace("newfirmware = %d", static_cast<int>(PROC_PROF.newfirmware));
    DebugTrace("firmware0809 = %d", static_cast<int>(PROC_PROF.firmware0809));

    PROC_PROF.DeviceMac.clear();
    if (std::string_view mac; FindMac(page, mac)) {
        Keep(PROC_PROF.DeviceMac, mac);
        DebugTrace("Macaddress = %s", PROC_PROF.DeviceMac.c_str());
    }
    const std::string_view prefix = MakerPrefix();
    if (PROC_PROF.DeviceMac.view().substr(0, kMakerPrefixLength) !=
        prefix.substr(0, kMakerPrefixLength)) {
        return ForeignDevice();
    }

    const std::size_t version = page.find(kVersion);
    if (version != npos) {
        if (std::string_view text; Between(page, version + kVersion.size(), '"', '"', text)) {
            Keep(PROC_PROF.CompleteFirmwareVersion, text);
            DebugTrace("PROC_PROF,CompleteFirmwareVersion = %s",
                       PROC_PROF.CompleteFirmwareVersion.c_str());
        }
        const std::size_t customer = page.find(kCustomerVersion, version);
        if (std::string_view text;
            customer != npos && Between(page, customer + kCustomerVersion.size(), '"', '"', text)) {
            Keep(PROC_PROF.CutomerVersion, text);
            DebugTrace("PROC_PROF.CutomerVersion = %s", PROC_PROF.CutomerVersion.c_str());
        }
    }
    return 1;
}
