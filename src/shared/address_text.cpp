// SPDX-License-Identifier: Apache-2.0
#include "shared/address_text.h"

namespace {

constexpr std::uint32_t kAnyAddress = 0;
constexpr std::uint32_t kBroadcastAddress = 0xFFFFFFFFu;
constexpr unsigned kMaxPartDigits = kOctetTextSize - 1;

}  // namespace

std::optional<std::uint32_t> AddressFromDotted(std::string_view dotted) {
    std::uint32_t address = 0;
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (dotted.empty() || dotted.front() != '.') {
                return std::nullopt;
            }
            dotted.remove_prefix(1);
        }
        unsigned value = 0;
        unsigned digits = 0;
        while (!dotted.empty() && dotted.front() >= '0' && dotted.front() <= '9') {
            if (++digits > kMaxPartDigits) {
                return std::nullopt;
            }
            value = value * 10 + static_cast<unsigned>(dotted.front() - '0');
            dotted.remove_prefix(1);
        }
        if (digits == 0 || value > 255) {
            return std::nullopt;
        }
        address = (address << 8) | value;
    }
    if (!dotted.empty()) {
        return std::nullopt;
    }
    return address;
}

std::optional<std::uint32_t> DeviceAddressFromDotted(std::string_view dotted) {
    const std::optional<std::uint32_t> address = AddressFromDotted(dotted);
    if (!address || *address == kAnyAddress || *address == kBroadcastAddress) {
        return std::nullopt;
    }
    return address;
}
