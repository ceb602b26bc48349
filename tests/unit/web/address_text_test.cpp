// SPDX-License-Identifier: Apache-2.0
// The address fields' texts: the parts joined into a dotted address, and a dotted text read back
// into an address.
#include "shared/address_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

namespace {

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

TEST(AddressText, ReadsEachPartAsTheDecimalNumberItShows) {
    struct Case {
        const char* text;
        std::optional<std::uint32_t> address;  // nullopt: no address
        bool device;                           // also a device's address
    };
    const Case cases[] = {
        {"192.168.1.254", 0xC0A801FEu, true},
        {"192.168.001.254", 0xC0A801FEu, true},
        {"010.0.00.0007", 0x0A000007u, true},  // decimal, not octal
        {"0255.255.255.0", 0xFFFFFF00u, true},
        {"192.168.1x.254", std::nullopt, false},
        {"192.168.1.", std::nullopt, false},
        {"", std::nullopt, false},
        {"...", std::nullopt, false},
        {"192.168.256.1", std::nullopt, false},
        {"192.168.1", std::nullopt, false},
        {"192.168.1.1.1", std::nullopt, false},
        {"192.168. 1.1", std::nullopt, false},
        {"192.168.+1.1", std::nullopt, false},
        {"192.168.-1.1", std::nullopt, false},
        {"192.168.00001.1", std::nullopt, false},  // more digits than a field holds
        {"0x7f.0.0.1", std::nullopt, false},
        {"0.0.0.0", 0u, false},  // the any-address: no device
        {"0.0.0.00", 0u, false},
        {"255.255.255.255", 0xFFFFFFFFu, false},  // broadcast: no device
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(AddressFromDotted(c.text), c.address);
        EXPECT_EQ(DeviceAddressFromDotted(c.text).has_value(), c.device);
        if (c.device) {
            EXPECT_EQ(DeviceAddressFromDotted(c.text), c.address);
        }
    }
}

}  // namespace
