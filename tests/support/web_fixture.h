// SPDX-License-Identifier: Apache-2.0
// The simulated device on a loopback address of the test's own namespace, port 80, and the main
// dialog with the profile pointed at it.
//
// Fixed pauses (every close of the web connection waits seconds) and window timers are shortened
// as in the whole-run fixture: the design's periods divided by kPauseDivisor and kTimerDivisor.
// The tests wait for what they check, never for a guessed time.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/run_end.h"
#include "devsim/device_sim.h"
#include "devsim/journal.h"
#include "devsim/schedule.h"
#include "platform/ui.h"
#include "shared/catalogue.h"
#include "shared/status_box.h"
#include "tests/support/app_support.h"
#include "web/connection.h"

namespace webtest {

using namespace std::chrono_literals;

inline constexpr const char* kDeviceAddress = "127.0.0.2";
inline constexpr unsigned kPauseDivisor = 100;
// The sanitizers slow both the tool and the device several times over; their builds keep more of
// each timer's period, so that the shortest watchdogs still outlast a prompt answer.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr unsigned kTimerDivisor = 2;
#else
inline constexpr unsigned kTimerDivisor = 4;
#endif

// The status page request exactly as the device must receive it, for the default credentials.
inline std::string StatusPageRequest(const std::string& ip, const std::string& credentials) {
    return "GET /doc/home.htm HTTP/1.1\r\nAccept: */*\r\nReferer: http://" + ip +
           "/doc/toc.htm\r\nAccept-Language: zh-tw\r\nAccept-Encoding: gzip, deflate\r\n"
           "User-Agent: Mozilla/4.0 (compatible; MSIE 5.0; Windows 98)\r\nHost: " +
           ip + "\r\nConnection: Keep-Alive\r\nAuthorization: Basic " + credentials + "\r\n\r\n";
}

// A text as a trace line shows it: carriage returns and line feeds written as \\r and \\n.
inline std::string AsTraced(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (c == '\r') {
            out += "\\r";
        } else if (c == '\n') {
            out += "\\n";
        } else {
            out += c;
        }
    }
    return out;
}

// The boxes the web client itself shows (the version decision that follows a reading shows
// its own, which these tests leave to the decision's tests).
inline std::vector<plat::posix::MessageBoxInfo> WebClientBoxes(
    const std::vector<plat::posix::MessageBoxInfo>& boxes) {
    const std::vector<std::string> captions = {"Password Error", "Protection Error",
                                               CatalogueText(msg::kWinsockError),
                                               CatalogueText(msg::kEthernetError)};
    std::vector<plat::posix::MessageBoxInfo> out;
    for (const auto& box : boxes) {
        if (std::find(captions.begin(), captions.end(), box.caption) != captions.end()) {
            out.push_back(box);
        }
    }
    return out;
}

class WebTest : public apptest::AppTest {
  protected:
    void SetUp() override {
        // The local ports go on from the program's earlier tests, as in one program run: the
        // device side of a connection an earlier test closed may still hold its address pair.
        const std::uint16_t portCounter = PROC_PROF.WebPortCounter;
        apptest::AppTest::SetUp();
        PROC_PROF.WebPortCounter = portCounter;
        SetParts(PROC_PROF.DEVICEIPOctets, {"127", "0", "0", "2"});
        PROC_PROF.WebUserName = "admin";
        PROC_PROF.WebPassword = "tulipcat";
        auto& settings = plat::posix::CurrentSettings();
        settings.pauseDivisor = kPauseDivisor;
        settings.timerDivisor = kTimerDivisor;
    }
    void TearDown() override {
        device_.reset();
        apptest::AppTest::TearDown();
    }

    devsim::Config BaseConfig() const {
        devsim::Config config;
        config.address = kDeviceAddress;
        config.storageDir = (scratch_.path() / "flash").string();
        config.rebootTime = 200ms;
        return config;
    }
    // A device of this configuration, with the faults of deviceSchedule_ (the fault schedule's
    // lines) joining its own.
    devsim::DeviceSim& StartDevice(devsim::Config config) {
        device_.reset();
        std::string error;
        EXPECT_TRUE(devsim::ParseSchedule(deviceSchedule_, config.schedule, error)) << error;
        device_ = std::make_unique<devsim::DeviceSim>(config);
        device_->Start();
        return *device_;
    }

    // The requests the device received, as bytes.
    std::vector<std::string> Requests() const {
        std::vector<std::string> out;
        for (const auto& e : device_->journal().Entries("http_request")) {
            out.push_back(devsim::BytesFromText(e["bytes"].get<std::string>()));
        }
        return out;
    }
    std::vector<std::string> Paths() const {
        std::vector<std::string> out;
        for (const auto& e : device_->journal().Entries("http_request")) {
            std::string p = e.value("path", std::string());
            if (e.contains("query") && !e["query"].get<std::string>().empty()) {
                p += "?" + e["query"].get<std::string>();
            }
            out.push_back(p);
        }
        return out;
    }

    std::size_t JournalCount(const char* event) const {
        return device_->journal().Entries(event).size();
    }

    // Starts a status page reading as the controller does and waits until the run has ended.
    void ReadDevice() {
        PROC_PROF.Run_State = run_state::GetMAC;
        ConnectWeb();
        ASSERT_TRUE(apptest::WaitFor([&] { return Traced("Delete File Complete"); }));
    }

    std::vector<plat::posix::MessageBoxInfo> WebBoxes() const {
        return WebClientBoxes(operator_.boxes);
    }

    std::string StatusText() const { return plat::GetText(PROC_PROF.hStatusBox, 16000); }

    // No trace line carries the password, its Base64 form, or the Base64 of the credentials.
    void ExpectNoCredentialsTraced() const {
        for (const std::string& line : Trace()) {
            EXPECT_EQ(line.find("tulipcat"), std::string::npos) << line;
            EXPECT_EQ(line.find("YWRtaW46"), std::string::npos) << line;
        }
    }

    std::unique_ptr<devsim::DeviceSim> device_;
    // The fault schedule of the devices StartDevice starts: new faults are written in it, not as
    // switches of the configuration.
    std::string deviceSchedule_;
};

}  // namespace webtest
