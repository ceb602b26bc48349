#include <cstdio>
#include <string>
#include <vector>

#include "app/profile.h"
#include "app/run_end.h"
#include "platform/app_entry.h"
#include "platform/posix/launcher.h"
#include "platform/ui.h"
#include "resources/dialogs.h"

namespace {

plat::posix::DeviceStage StageOfRun() {
    using plat::posix::DeviceStage;
    const std::uint16_t state = PROC_PROF.Run_State;
    const bool active = state != run_state::kIdle || PROC_PROF.ReadinessPending != 0 ||
                        PROC_PROF.ExtractorsRunning != 0;
    if (!active) {
        return DeviceStage::NoRun;
    }
    // A confirmed upgrade only has a page file left to remove.
    if (PROC_PROF.UpgradeVerified != 0) {
        return DeviceStage::Confirmed;
    }
    const bool ftpExchange = state >= run_state::FTP_GREETING && state <= run_state::FTP_QUIT;
    if (PROC_PROF.FirmwareSent != 0 && !ftpExchange) {
        return DeviceStage::Stored;
    }
    // During the FTP exchange, and between its two passes when a web request comes between them.
    if (ftpExchange || PROC_PROF.TmpStage != 0) {
        return DeviceStage::Storing;
    }
    return DeviceStage::BeforeFirmware;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    for (const std::string& a : args) {
        if (a == "--help" || a == "-h") {
            std::fputs(plat::posix::LauncherUsage(), stdout);
            return 0;
        }
    }
    plat::posix::LauncherOptions options;
    std::string error;
    if (!plat::posix::ParseLauncherOptions(args, options, error)) {
        std::fprintf(stderr, "flashmoor: %s\n%s", error.c_str(), plat::posix::LauncherUsage());
        return plat::posix::kExitLauncherInput;
    }
    plat::SetDialogTemplates(resources::DialogTemplates());
    return plat::posix::RunLauncher(options, {AppMain, EnableUI, StageOfRun});
}
