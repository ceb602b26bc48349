// SPDX-License-Identifier: Apache-2.0
// The texts the FTP client builds from its inputs: the PORT line, the watchdog period of a stored
// file and the command lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ftp/ftp_internal.h"
#include "shared/profile.h"

namespace {

TEST(PortText, AnnouncesTheAddressAsTypedAndTheNextDataPort) {
    struct Case {
        std::array<const char*, 4> octets;
        std::uint16_t counter;
        const char* line;
    };
    const Case cases[] = {
        {{"192", "168", "1", "11"}, 0, "PORT 192,168,1,11,8,62\r\n"},
        {{"192", "168", "1", "11"}, 1, "PORT 192,168,1,11,8,63\r\n"},
        {{"010", "0", "00", "7"}, 193, "PORT 010,0,00,7,8,255\r\n"},
    };
    for (const Case& c : cases) {
        AddressParts parts;
        for (std::size_t i = 0; i < 4; ++i) {
            parts[i] = c.octets[i];
        }
        EXPECT_EQ(ftp::BuildPortText(parts, c.counter).line, c.line);
    }
    // 8 * 256 + 62 is the first data port.
    EXPECT_EQ(8 * 256 + 62, kFtpDataPortBase);
}

// However long the program runs, the PORT line names a port it can express (no number above 255)
// and the one the data listening socket then binds: past the 194th stored file the ports start
// again at the first.
TEST(PortText, NamesTheBoundPortForEveryCounterAndGoesRoundItsRange) {
    struct Case {
        std::uint16_t counter;
        const char* numbers;
        std::uint16_t port;
    };
    const Case cases[] = {
        {0, "8,62", 2110},   {1, "8,63", 2111},    {193, "8,255", 2303},
        {194, "8,62", 2110}, {1000, "8,92", 2140}, {65535, "8,219", 2267},
    };
    AddressParts parts;
    for (std::size_t i = 0; i < 4; ++i) {
        parts[i] = "1";
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.counter);
        EXPECT_EQ(ftp::BuildPortText(parts, c.counter).line,
                  std::string("PORT 1,1,1,1,") + c.numbers + "\r\n");
        EXPECT_EQ(ftp::DataPortOf(c.counter), c.port);
    }
}

// The counters go round their ranges: every control port lies below the first data port, every
// data port within what the PORT line can announce, and each range is used whole before a port
// comes again.
TEST(LocalPorts, EachCounterGoesRoundItsOwnRange) {
    struct Range {
        const char* kind;
        std::uint16_t (*portOf)(std::uint16_t);
        std::uint16_t (*next)(std::uint16_t);
        std::uint16_t first, last;
    };
    const Range ranges[] = {
        {"control", ftp::ControlPortOf, ftp::NextControlCounter, 2077, 2109},
        {"data", ftp::DataPortOf, ftp::NextDataCounter, 2110, 2303},
    };
    for (const Range& r : ranges) {
        SCOPED_TRACE(r.kind);
        std::uint16_t counter = 0;
        std::vector<std::uint16_t> ports;
        // Three times round, as a long session of one program start goes.
        for (int n = 0; n < 3 * (r.last - r.first + 1); ++n) {
            ports.push_back(r.portOf(counter));
            counter = r.next(counter);
        }
        for (std::size_t i = 0; i < ports.size(); ++i) {
            ASSERT_EQ(ports[i], r.first + i % (r.last - r.first + 1u)) << i;
        }
        // A counter beyond the range, as a test or an older state may leave it, comes back in.
        EXPECT_GE(r.portOf(r.next(60000)), r.first);
        EXPECT_LE(r.portOf(r.next(60000)), r.last);
    }
    // The web connections' ports (8811 to 9811) lie above both.
    EXPECT_LT(kFtpDataPortLast, kWebLocalPortBase);
    EXPECT_EQ(kWebLocalPortBase + kWebPortCounterLimit, 9811);
}

TEST(StoreWatchdog, ChoosesThePeriodByTheExactFileName) {
    EXPECT_EQ(ftp::StoreWatchdogMs("vxWorks.z"), 100000u);
    EXPECT_EQ(ftp::StoreWatchdogMs("Shtm.dlz"), 50000u);
    EXPECT_EQ(ftp::StoreWatchdogMs("BOOTROM.bin"), 50000u);
    EXPECT_EQ(ftp::StoreWatchdogMs("vxworks.z"), 20000u);
    EXPECT_EQ(ftp::StoreWatchdogMs("other.bin"), 20000u);
}

TEST(CommandLine, EndsEveryLineWithinTheCommandBuffer) {
    EXPECT_EQ(ftp::CommandLine("CWD ", "doc"), "CWD doc\r\n");
    EXPECT_EQ(ftp::CommandLine("DELE ", ""), "DELE \r\n");
    // A password setting that fills its whole field still gives a line the device can answer.
    const std::string longest(127, 'p');
    const std::string line = ftp::CommandLine("PASS ", longest);
    EXPECT_EQ(line.size(), 127u);
    EXPECT_EQ(line, "PASS " + std::string(120, 'p') + "\r\n");
}

}  // namespace
