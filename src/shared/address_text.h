// SPDX-License-Identifier: Apache-2.0
// The dotted address builder: every Part that needs an address as text joins the four octet
// texts of the record at the moment of use.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "shared/fixed_text.h"
#include "shared/profile.h"

// Writes part 1, separator, part 2, separator, part 3, separator, part 4 into `destination`.
// The parts are copied as they are: no check, no trimming, no removal of leading zeros.
template <std::size_t N>
void JoinAddress(FixedText<N>& destination, std::string_view separator, const AddressParts& parts) {
    destination.assign(parts[0].view());
    for (std::size_t i = 1; i < parts.size(); ++i) {
        destination.append(separator);
        destination.append(parts[i].view());
    }
}

// The dotted text of four address parts as an address (host byte order): each part is read as
// the decimal number it shows, leading zeros included ("192.168.001.254" is 192.168.1.254), the
// same on every system. Anything else (an empty part, a sign, a blank, a letter, a value above
// 255, more or fewer than four parts) converts to nothing.
std::optional<std::uint32_t> AddressFromDotted(std::string_view dotted);

// The same for a device's end of a connection: the any-address and the broadcast address are
// no device and convert to nothing too.
std::optional<std::uint32_t> DeviceAddressFromDotted(std::string_view dotted);
