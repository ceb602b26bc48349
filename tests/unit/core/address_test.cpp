#include <gtest/gtest.h>

#include <string>

#include "app/startup.h"
#include "netenv/adapters.h"
#include "web/address_text.h"

namespace {

TEST(SplitAddress, PartsAtTheFirstThreeDots) {
    struct Case {
        std::string text;
        std::array<std::string, 4> parts;
    };
    const Case cases[] = {
        {"192.168.1.10", {"192", "168", "1", "10"}},
        {"1.2.3.4", {"1", "2", "3", "4"}},
        {"1.2.3.4.5", {"1", "2", "3", "4.5"}},  // the rest after the third dot
        {"10.0", {"10", "0", "", ""}},          // missing parts stay empty
        {"", {"", "", "", ""}},
        {"192.168.1.1,10", {"192", "168", "1", "1,10"}},  // a part is cut to 4 characters
        {"..", {"", "", "", ""}},
    };
    for (const Case& c : cases) {
        const AddressParts parts = SplitAddress(c.text);
        for (std::size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(parts[i].view(), c.parts[i]) << c.text << " part " << i;
        }
    }
}

TEST(JoinAddress, CopiesThePartsAsTheyAre) {
    AddressParts parts{FixedText<5>("192"), FixedText<5>("168"), FixedText<5>("01"),
                       FixedText<5>("254")};
    FixedText<20> dotted;
    JoinAddress(dotted, ".", parts);
    EXPECT_EQ(dotted, "192.168.01.254");
    // Four 4-character parts and three separators fill the 19 characters exactly.
    parts = {FixedText<5>("9999"), FixedText<5>("9999"), FixedText<5>("9999"),
             FixedText<5>("9999")};
    JoinAddress(dotted, ".", parts);
    EXPECT_EQ(dotted, "9999.9999.9999.9999");
    JoinAddress(dotted, ".", AddressParts{});
    EXPECT_EQ(dotted, "...");
}

TEST(OsVersionId, OnlyTheFourSupportedSystems) {
    struct Case {
        bool queried;
        plat::OsVersion version;
        std::uint16_t id;
    };
    const Case cases[] = {
        {true, {false, 4, 10}, 31},  // Windows 98
        {true, {false, 4, 90}, 32},  // Windows Me
        {true, {true, 5, 0}, 33},    // Windows 2000
        {true, {true, 5, 1}, 34},    // Windows XP
        {true, {false, 4, 0}, 0},    // Windows 95
        {true, {true, 4, 0}, 0},     // NT 4.0
        {true, {true, 5, 2}, 0},    {true, {true, 6, 1}, 0},
        {true, {false, 5, 1}, 0},  // the numbers of XP on the wrong family
        {false, {true, 5, 1}, 0},  // the query failed
    };
    for (const Case& c : cases) {
        EXPECT_EQ(OsVersionIdFor(c.queried, c.version), c.id)
            << c.version.ntFamily << " " << c.version.major << "." << c.version.minor;
    }
}

}  // namespace
