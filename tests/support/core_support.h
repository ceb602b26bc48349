// SPDX-License-Identifier: Apache-2.0
// Helpers of the core's tests: the trace read back from the debugger output, and registry fixtures
// installed as the platform's registry. A case's scratch directory is a testsupport::TempDir.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "diag/trace.h"
#include "platform/posix/registry_source.h"
#include "platform/posix/settings.h"
#include "platform/system.h"
#include "tests/support/reg_builder.h"
#include "tests/support/temp_dir.h"

namespace coretest {

namespace fs = std::filesystem;

// Sends the debugger output to a file for the life of the object and reads the trace messages
// back (without the program name and the line end).
class TraceCapture {
  public:
    explicit TraceCapture(const fs::path& file) : file_(file) {
        saved_ = plat::posix::CurrentSettings().debugOutputFile;
        fs::remove(file_);
        plat::posix::CurrentSettings().debugOutputFile = file_.string();
    }
    ~TraceCapture() { plat::posix::CurrentSettings().debugOutputFile = saved_; }

    std::vector<std::string> Messages() const {
        const std::string prefix = ProgramBaseName(plat::ExecutableFilePath()) + ": ";
        const std::string all = testsupport::ReadFile(file_);
        std::vector<std::string> messages;
        std::size_t pos = 0;
        while (pos < all.size()) {
            std::size_t end = all.find("\n\r", pos);
            if (end == std::string::npos) {
                end = all.size();
            }
            std::string line = all.substr(pos, end - pos);
            if (line.rfind(prefix, 0) == 0) {
                line.erase(0, prefix.size());
            }
            messages.push_back(line);
            pos = end + 2;
        }
        return messages;
    }
    void Clear() { fs::remove(file_); }

  private:
    fs::path file_;
    std::string saved_;
};

using testsupport::RegFile;

// Makes the export the registry that the platform's operations read.
inline void InstallRegistry(const RegFile& reg) {
    const std::string all = reg.str();
    plat::posix::RegTree tree;
    std::string error;
    const std::vector<std::uint8_t> bytes(all.begin(), all.end());
    ASSERT_TRUE(plat::posix::ParseRegFile(bytes, tree, error)) << error << "\n" << all;
    plat::posix::SetRegistrySource(std::move(tree));
}

}  // namespace coretest
