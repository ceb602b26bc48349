// SPDX-License-Identifier: Apache-2.0
// A simulated device on 127.0.0.1, ports 80 and 21, with its flash in a directory of its own.
// The test binaries run inside a private network namespace, so these ports are free.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "devsim/device_sim.h"
#include "tests/support/temp_dir.h"

namespace testsupport {

using namespace std::chrono_literals;

inline constexpr const char* kDeviceAddress = "127.0.0.1";
inline constexpr auto kWait = 10s;  // generous bound for journal events that must come

class DeviceTest : public ::testing::Test {
  protected:
    devsim::Config BaseConfig() const {
        devsim::Config config;
        config.address = kDeviceAddress;
        config.storageDir = (dir_.path() / "flash").string();
        config.rebootTime = 1s;
        return config;
    }

    devsim::DeviceSim& StartDevice(const devsim::Config& config) {
        device_ = std::make_unique<devsim::DeviceSim>(config);
        device_->Start();
        return *device_;
    }
    devsim::DeviceSim& StartDevice() { return StartDevice(BaseConfig()); }

    devsim::DeviceSim& device() { return *device_; }
    const devsim::Journal& journal() { return device_->journal(); }
    std::filesystem::path FlashPath(const std::string& relative) const {
        return dir_.path() / "flash" / "RFA" / relative;
    }
    std::string Url(const std::string& path) const {
        return std::string("http://") + kDeviceAddress + path;
    }
    std::string FtpUrl(const std::string& path, const std::string& login = "admin:tulipcat") {
        return "ftp://" + login + "@" + kDeviceAddress + path;
    }

    TempDir dir_;
    std::unique_ptr<devsim::DeviceSim> device_;
};

}  // namespace testsupport
