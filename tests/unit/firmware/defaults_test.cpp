// SPDX-License-Identifier: Apache-2.0
#include "firmware/defaults.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/posix/settings.h"
#include "shared/profile.h"

namespace fs = std::filesystem;

namespace {

class Defaults : public ::testing::Test {
  protected:
    void SetUp() override {
        ResetProfile();
        ::unsetenv(kDevicePasswordSetting);
        ::unsetenv(kArchivePasswordSetting);
        saved_ = plat::posix::CurrentSettings();
        debug_ = fs::temp_directory_path() /
                 ("flashmoor-defaults-debug-" + std::to_string(::getpid()) + ".out");
        fs::remove(debug_);
        plat::posix::CurrentSettings().debugOutputFile = debug_.string();
    }
    void TearDown() override {
        ::unsetenv(kDevicePasswordSetting);
        ::unsetenv(kArchivePasswordSetting);
        plat::posix::CurrentSettings() = saved_;
        fs::remove(debug_);
    }
    std::string DebugOutput() const {
        std::ifstream in(debug_, std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }

    plat::posix::Settings saved_;
    fs::path debug_;
};

TEST_F(Defaults, AddressesLoginAndRunFlags) {
    PROC_PROF.PCIPOctets[0] = "1234";
    PROC_PROF.FirmwareSent = 1;
    PROC_PROF.UpgradeVerified = 1;
    PROC_PROF.TmpStage = 3;
    PROC_PROF.WebPassword = "typed";
    LoadDefaults();
    const char* pc[] = {"192", "168", "1", "11"};
    const char* dev[] = {"192", "168", "1", "254"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(PROC_PROF.PCIPOctets[i], pc[i]);
        EXPECT_EQ(PROC_PROF.DEVICEIPOctets[i], dev[i]);
    }
    EXPECT_EQ(PROC_PROF.WebUserName, "admin");
    EXPECT_EQ(PROC_PROF.WebPassword, "tulipcat");
    EXPECT_EQ(PROC_PROF.FtpPassword, "tulipcat");
    EXPECT_EQ(PROC_PROF.ArchivePassword, "mixtures:59317460");
    EXPECT_EQ(PROC_PROF.FirmwareSent, 0u);
    EXPECT_EQ(PROC_PROF.UpgradeVerified, 0u);
    EXPECT_EQ(PROC_PROF.TmpStage, 0u);
}

TEST_F(Defaults, SecretsComeFromTheEnvironment) {
    struct Case {
        const char* device;  // nullptr: not set
        const char* archive;
        std::string expectedDevice;
        std::string expectedArchive;
    };
    const std::string tooLong(128, 'q');
    const Case cases[] = {
        {"s3cret-pw", "other:1234", "s3cret-pw", "other:1234"},
        {"", "", "tulipcat", "mixtures:59317460"},  // empty counts as not set
        {nullptr, "only-archive", "tulipcat", "only-archive"},
        {tooLong.c_str(), tooLong.c_str(), "tulipcat", "mixtures:59317460"},
    };
    for (const Case& c : cases) {
        ResetProfile();
        ::unsetenv(kDevicePasswordSetting);
        ::unsetenv(kArchivePasswordSetting);
        if (c.device != nullptr) {
            ::setenv(kDevicePasswordSetting, c.device, 1);
        }
        if (c.archive != nullptr) {
            ::setenv(kArchivePasswordSetting, c.archive, 1);
        }
        LoadDefaults();
        EXPECT_EQ(PROC_PROF.WebPassword, c.expectedDevice);
        EXPECT_EQ(PROC_PROF.FtpPassword, c.expectedDevice);
        EXPECT_EQ(PROC_PROF.ArchivePassword, c.expectedArchive);
    }
    // A refused setting is named in the trace, its value never.
    const std::string trace = DebugOutput();
    EXPECT_NE(trace.find(kDevicePasswordSetting), std::string::npos);
    EXPECT_EQ(trace.find("qqqq"), std::string::npos);
    EXPECT_EQ(trace.find("s3cret"), std::string::npos);
    EXPECT_EQ(trace.find("tulipcat"), std::string::npos);
}

}  // namespace
