// SPDX-License-Identifier: Apache-2.0
// flashmoor-devsim: runs one simulated device until SIGINT or SIGTERM.

#include <signal.h>

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "devsim/device_sim.h"
#include "devsim/options.h"

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    const devsim::CommandLine line = devsim::ParseCommandLine(args);
    if (line.help) {
        std::fputs(devsim::Usage().c_str(), stdout);
        return 0;
    }
    if (line.version) {
        std::fputs("flashmoor-devsim (Flashmoor) " FLASHMOOR_VERSION "\nLicense: Apache-2.0\n",
                   stdout);
        return 0;
    }
    if (!line.error.empty()) {
        std::fprintf(stderr, "flashmoor-devsim: %s\n\n%s", line.error.c_str(),
                     devsim::Usage().c_str());
        return 2;
    }

    // The signals are taken by sigwait below; every thread started later inherits the mask.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    devsim::DeviceSim device(line.config);
    try {
        device.Start();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "flashmoor-devsim: %s\n", e.what());
        return 1;
    }
    std::printf("flashmoor-devsim: web %s:%u, ftp %s:%u, firmware %s\n",
                line.config.address.c_str(), line.config.webPort, line.config.address.c_str(),
                line.config.ftpPort, line.config.firmwareVersion.c_str());
    std::fflush(stdout);

    int received = 0;
    sigwait(&signals, &received);
    device.Stop();
    return 0;
}
