// SPDX-License-Identifier: Apache-2.0
// The station's options and its CSV results.
#include "frontend/posix/station.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using plat::posix::ParseStationOptions;
using plat::posix::StationOptions;

TEST(StationOptions, TakesThePortsAndHandsRunOptionsOn) {
    StationOptions o;
    std::string error;
    ASSERT_TRUE(ParseStationOptions({"--adapter", "eth1", "--adapter=eth2", "--count=5",
                                     "--results", "r.csv", "--results-format=csv", "--ui=tui",
                                     "--assume=yes", "--drive-c=/d", "--test-timer-divisor=4"},
                                    o, error))
        << error;
    EXPECT_EQ(o.adapters, (std::vector<std::string>{"eth1", "eth2"}));
    EXPECT_EQ(o.count, 5u);
    EXPECT_EQ(o.results, "r.csv");
    EXPECT_EQ(o.resultsFormat, "csv");
    EXPECT_EQ(o.ui, "tui");
    EXPECT_EQ(o.assume, plat::posix::Assume::Yes);
    EXPECT_EQ(o.timerDivisor, 4u);
    EXPECT_EQ(o.runOptions, (std::vector<std::string>{"--drive-c=/d"}));
    // Without a word, a Yes/No question is answered No.
    StationOptions d;
    ASSERT_TRUE(ParseStationOptions({"--adapters=all-matching"}, d, error)) << error;
    EXPECT_EQ(d.assume, plat::posix::Assume::No);
    EXPECT_TRUE(d.allMatching);
}

TEST(StationOptions, RefusesWhatCannotServe) {
    const std::vector<std::vector<std::string>> cases = {
        {},                                          // no port
        {"--adapter", "eth1", "--adapter", "eth1"},  // a port twice
        {"--adapter=a/b"},                           // no interface name
        {"--adapter=eth1", "--count=0"},
        {"--adapter=eth1", "--count=x"},
        {"--adapter=eth1", "--results-format=xml"},
        {"--adapter=eth1", "--ui=gtk"},
        {"--adapter=eth1", "--assume=maybe"},
        {"--adapter=eth1", "--operator=FILE"},  // a run's operator is the station's
        {"--adapter"},                          // a value missing
        {"--adapters=some"},
    };
    for (const auto& args : cases) {
        StationOptions o;
        std::string error;
        std::string shown;
        for (const std::string& a : args) shown += a + " ";
        EXPECT_FALSE(ParseStationOptions(args, o, error)) << shown;
        EXPECT_FALSE(error.empty()) << shown;
    }
}

TEST(StationResults, CsvQuotesWhatNeedsIt) {
    EXPECT_EQ(plat::posix::CsvHeader(),
              "number,port,mac,version_before,version_after,target,outcome,outcome_code,start,end,"
              "trace_log,message");
    const std::string record =
        R"({"number":3,"port":"eth1","device":{"mac":"0E:AF:C4:00:00:01"},)"
        R"("version_before":"V1","version_after":null,"target":"T","outcome":"transfer-error",)"
        R"("outcome_code":15,"start":"s","end":"e","trace_log":"/l",)"
        R"("message":"Error: \"x\", y\nz"})";
    // A line feed from outside is shown replaced, so that one device stays one line.
    const std::string line = plat::posix::CsvLine(record);
    EXPECT_EQ(line.find('\n'), std::string::npos) << line;
    EXPECT_EQ(
        line.rfind("3,eth1,0E:AF:C4:00:00:01,V1,,T,transfer-error,15,s,e,/l,\"Error: \"\"x\"\", y",
                   0),
        0u)
        << line;
    // A line that is no record gives empty fields, not a crash.
    EXPECT_EQ(plat::posix::CsvLine("not json"), std::string(11, ','));
}

}  // namespace
