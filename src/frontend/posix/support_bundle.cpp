// SPDX-License-Identifier: Apache-2.0
#include "frontend/posix/support_bundle.h"

#include <cstdio>

namespace frontend {

std::vector<std::string> Secrets() {
    return {};
}

std::string WithoutSecrets(std::string text, const std::vector<std::string>&) {
    return text;
}

int WriteSupportBundle(const std::string& file, const std::string&) {
    std::fprintf(stderr, "flashmoor: cannot write %s yet\n", file.c_str());
    return 2;
}

}  // namespace frontend
