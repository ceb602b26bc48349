// SPDX-License-Identifier: Apache-2.0
// The end of a confirmed upgrade: the operator is told from which version to which the device
// went.

#include <cstddef>
#include <string>
#include <string_view>

#include "app/run_end.h"
#include "diag/trace.h"
#include "firmware/versions.h"
#include "ftp/ftp.h"
#include "platform/display_text.h"
#include "platform/system.h"
#include "platform/ui.h"
#include "shared/catalogue.h"
#include "shared/fixed_text.h"
#include "shared/profile.h"
#include "shared/status_box.h"
#include "web/connection.h"

namespace {

// Beyond the end of any range the bar is given, so that it shows full.
constexpr int kProgressFull = 500;
constexpr std::size_t kSummarySize = 300;

using SummaryLine = FixedText<kSummarySize>;

// The line's tail (" <package>  Successfully") is built first, so that when the two version
// texts together are too long, the current version text is the one shortened and the line
// always ends with the new version and the word of success.
//
// Both version texts come from outside (the device's status page, the package's directory name),
// so their control characters are replaced: the line is shown as it is built.
SummaryLine BuildSummary() {
    const std::string current = plat::WithoutControls(PROC_PROF.CurrentFirmwareText.view(),
                                                      plat::TextEncoding::AnsiCodePage);
    const std::string upgrade = plat::WithoutControls(PROC_PROF.UpgradeFirmwareVersion.view(),
                                                      plat::TextEncoding::AnsiCodePage);
    SummaryLine tail(" ");
    tail.append(upgrade);
    tail.append("  ");
    tail.append(CatalogueText(msg::kSuccessfully));

    SummaryLine line;
    if (PROC_PROF.VersionUnknown != 0) {
        line = "Upgrade to";
    } else {
        constexpr std::string_view kArrow = " -->";
        line = CatalogueText(msg::kUpgradeProcess);
        line.append("\r\n");
        const std::size_t fixed = line.size() + kArrow.size() + tail.size();
        const std::size_t room =
            fixed < SummaryLine::capacity() ? SummaryLine::capacity() - fixed : 0;
        line.append(std::string_view(current).substr(0, room));
        line.append(kArrow);
    }
    GetFirmwareVersion();  // only its trace: the firmware has been sent
    line.append(tail);
    return line;
}

}  // namespace

void ReportUpgradeComplete(plat::Window dialog) {
    Close_Socket(dialog);
    CloseWebSocket();
    DebugTrace("Upgrade Complete");
    plat::StopTimer(dialog, timer::kProgressStep);
    if (PROC_PROF.hProgressBar != nullptr) {
        plat::ProgressSetPosition(PROC_PROF.hProgressBar, kProgressFull);
    }
    plat::ShowMessageBox(
        dialog, CatalogueText(msg::kUpgradeSucceeded), CatalogueText(msg::kSuccessfully),
        {plat::BoxButtons::Ok, plat::BoxIcon::Information, true}, plat::SystemDefaultLanguage());
    const SummaryLine line = BuildSummary();
    AppendStatus(line.view());
    EnableUI();
}
