// SPDX-License-Identifier: Apache-2.0
// The header of a simulated firmware image (docs/firmware-image.md): written by the package
// builder, read by the device simulator.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace fwimage {

inline constexpr std::size_t kHeaderSize = 128;
inline constexpr std::size_t kVersionField = 64;

std::uint32_t Crc32(std::span<const std::uint8_t> data);

// Header and payload in one buffer. The version must be 1 to 63 printable ASCII characters.
std::vector<std::uint8_t> BuildImage(std::string_view version,
                                     std::span<const std::uint8_t> payload);

// True when the data begins with the header's magic: a headed image, whole or damaged.
bool HasImageMagic(std::span<const std::uint8_t> data);

// The version an image carries, or nullopt when its header is missing or does not hold.
std::optional<std::string> ReadImageVersion(std::span<const std::uint8_t> image);

}  // namespace fwimage
