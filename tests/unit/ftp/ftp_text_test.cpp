// The texts the FTP client builds from its inputs: the PORT line, the watchdog period of a stored
// file and the command lines.
#include <gtest/gtest.h>

#include <string>

#include "app/profile.h"
#include "ftp/ftp_internal.h"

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
