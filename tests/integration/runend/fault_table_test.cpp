// SPDX-License-Identifier: Apache-2.0
// The device breaks at one point of a run and from there on refuses, stays silent or drops
// every exchange. For every state a run passes through, and each of the three, the run ends
// within that state's bound (the design's waits on the way there and in the state, shortened,
// plus slack), reports no success, gives the dialog back and leaves the home directory at rest;
// a next run in the same program start then succeeds against a healthy device.
#include <string>

#include "tests/support/run_fixture.h"

namespace {

using runtest::RunTest;
using namespace std::chrono_literals;
using ms = std::chrono::milliseconds;

// The design's waits.
constexpr ms kWebWatchdog = 5000ms;    // one web attempt
constexpr ms kAfterRequest = 11000ms;  // timers 16 and 21
constexpr ms kGreeting = 10000ms;
constexpr ms kReply = 5000ms;
constexpr ms kStore = 20000ms;                   // one ordinary file
constexpr ms kFirstReading = 4 * kWebWatchdog;   // the first attempt and three retries
constexpr ms kLaterReading = 25 * kWebWatchdog;  // every later reading
constexpr ms kSlack = 60s;

struct Point {
    const char* name;
    std::uint16_t state;  // where the run waits when the device breaks
    const char* kind;
    int nth;
    ms before;  // the fixed waits of the run before it reaches the point
    ms within;  // the longest the design waits in the state before it gives up
};

const Point kPoints[] = {
    {"reading_1", run_state::GetMAC, "/doc/home.htm", 1, 0ms, kFirstReading},
    {"greeting", run_state::FTP_GREETING, "greeting", 1, 0ms, kGreeting},
    {"user", run_state::FTP_USER, "USER", 1, 0ms, kReply},
    {"pass", run_state::FTP_PASS, "PASS", 1, 0ms, kReply},
    {"type", run_state::FTP_TYPE, "TYPE", 1, 0ms, kReply},
    {"interlude", run_state::PutUpdateHtm_1, "/doc/doreboot.htm", 1, 0ms,
     kAfterRequest + kLaterReading},
    {"reading_2", run_state::PutUpdateHtm_2, "/doc/home.htm", 2, kAfterRequest, kLaterReading},
    {"greeting_2", run_state::FTP_GREETING, "greeting", 2, kAfterRequest, kGreeting},
    {"user_2", run_state::FTP_USER, "USER", 2, kAfterRequest, kReply},
    {"pass_2", run_state::FTP_PASS, "PASS", 2, kAfterRequest, kReply},
    {"type_2", run_state::FTP_TYPE, "TYPE", 2, kAfterRequest, kReply},
    {"cwd", run_state::FTP_CWD, "CWD", 1, kAfterRequest, kReply},
    {"port", run_state::FTP_PORT, "PORT", 1, kAfterRequest, kReply},
    {"stor", run_state::FTP_FILE, "STOR", 1, kAfterRequest, kStore},
    {"data", run_state::FTP_SEND, "data", 1, kAfterRequest, kStore},
    {"dele", run_state::FTP_DELE, "DELE", 1, kAfterRequest, kReply},
    {"quit", run_state::FTP_QUIT, "QUIT", 1, kAfterRequest, kReply},
    {"final", run_state::Reboot, "/doc/default.htm", 1, kAfterRequest,
     kAfterRequest + kLaterReading},
    {"reading_3", run_state::GetMAC, "/doc/home.htm", 3, 2 * kAfterRequest, kLaterReading},
    {"greeting_3", run_state::FTP_GREETING, "greeting", 3, 2 * kAfterRequest, kGreeting},
    {"user_3", run_state::FTP_USER, "USER", 3, 2 * kAfterRequest, kReply},
    {"pass_3", run_state::FTP_PASS, "PASS", 3, 2 * kAfterRequest, kReply},
    {"type_3", run_state::FTP_TYPE, "TYPE", 3, 2 * kAfterRequest, kReply},
    {"remove_cwd", run_state::FTP_REMOVE1, "CWD", 4, 2 * kAfterRequest, kReply},
    {"remove_dele", run_state::FTP_REMOVE2, "DELE", 2, 2 * kAfterRequest, kReply},
    {"remove_quit", run_state::FTP_QUIT, "QUIT", 2, 2 * kAfterRequest, kReply},
};

const devsim::FaultAction kActions[] = {devsim::FaultAction::kRefuse, devsim::FaultAction::kSilent,
                                        devsim::FaultAction::kDrop};

void PrintTo(const Point& point, std::ostream* out) {
    *out << point.name;
}

using Param = std::tuple<Point, devsim::FaultAction>;

class Faults : public RunTest, public ::testing::WithParamInterface<Param> {};

// The home directory is named after the case; the names stay short so that the package
// directory below it fits its 127 characters.
TEST_P(Faults, End) {
    const auto& [point, action] = GetParam();
    PutPackage();
    RunMainDialog([&](plat::Window dialog) {
        devsim::Faults faults;
        faults.faultAt = {point.kind, point.nth, action};
        devsim::DeviceSim& device = StartDevice(faults);
        const ms bound = Scaled(point.before + point.within) + kSlack;
        ClearTrace();
        ASSERT_TRUE(RunToEnd(dialog, bound))
            << "state " << point.state << ", Run_State " << PROC_PROF.Run_State << ": "
            << StatusText() << TraceTail();
        // The device did break where the case says: the run got that far.
        ASSERT_EQ(device.journal().Entries("fault_point").size(), 1u)
            << StatusText() << TraceTail();
        EXPECT_FALSE(RunReportedSuccess()) << ::testing::PrintToString(RunBoxTexts());
        EXPECT_EQ(HomeEntries(), AtRest());
        EXPECT_TRUE(DialogIdle());

        ExpectRunSucceeds(dialog);
    });
}

std::string CaseName(const ::testing::TestParamInfo<Param>& info) {
    const auto& [point, action] = info.param;
    return std::string(point.name) + "_" + devsim::FaultActionName(action);
}

INSTANTIATE_TEST_SUITE_P(Each, Faults,
                         ::testing::Combine(::testing::ValuesIn(kPoints),
                                            ::testing::ValuesIn(kActions)),
                         CaseName);

}  // namespace
