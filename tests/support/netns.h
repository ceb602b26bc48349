// SPDX-License-Identifier: Apache-2.0
// For test programs that run inside the private network namespace scripts/in-netns.sh made:
// refuse to run anywhere else, and give the namespace the interfaces the test's fixtures name.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

// Exits unless inside the namespace; then gives it, for each (name, address/prefix), an
// interface that is up and carries the address (a dummy where the kernel offers one, else an
// empty bridge), and exits if that fails.
inline void PrepareNamespace(const std::vector<std::pair<std::string, std::string>>& interfaces) {
    const char* inNetns = std::getenv("FLASHMOOR_IN_NETNS");
    if (inNetns == nullptr || std::string(inNetns) != "1") {
        std::fprintf(stderr, "these tests run only inside a private network namespace\n");
        std::exit(1);
    }
    for (const auto& [name, address] : interfaces) {
        const std::vector<std::string> setup = {
            "ip link add " + name + " type dummy || ip link add " + name + " type bridge",
            "ip addr add " + address + " dev " + name, "ip link set " + name + " up"};
        for (const std::string& command : setup) {
            if (std::system(("(" + command + ") 2>/dev/null").c_str()) != 0) {
                std::fprintf(stderr, "namespace set-up failed: %s\n", command.c_str());
                std::exit(1);
            }
        }
    }
}

}  // namespace testsupport
