#include <cstdio>
#include <string>
#include <vector>

#include "platform/app_entry.h"
#include "platform/posix/launcher.h"
#include "platform/ui.h"
#include "resources/dialogs.h"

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
        return 2;
    }
    plat::SetDialogTemplates(resources::DialogTemplates());
    return plat::posix::RunLauncher(options, AppMain);
}
