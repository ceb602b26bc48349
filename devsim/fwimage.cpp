// SPDX-License-Identifier: Apache-2.0
#include "devsim/fwimage.h"

#include <array>
#include <cstring>
#include <stdexcept>

namespace fwimage {
namespace {

constexpr char kMagic[8] = {'F', 'L', 'M', 'R', 'I', 'M', 'G', '1'};
constexpr std::size_t kLengthOffset = 8 + kVersionField;
constexpr std::size_t kCrcOffset = kLengthOffset + 4;

constexpr std::array<std::uint32_t, 256> MakeCrcTable() {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}
constexpr auto kCrcTable = MakeCrcTable();

void PutU32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
std::uint32_t GetU32(std::span<const std::uint8_t> in, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(in[at + i]) << (8 * i);
    return v;
}

}  // namespace

std::uint32_t Crc32(std::span<const std::uint8_t> data) {
    std::uint32_t c = 0xFFFFFFFFu;
    for (std::uint8_t b : data) c = kCrcTable[(c ^ b) & 0xFFu] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

std::vector<std::uint8_t> BuildImage(std::string_view version,
                                     std::span<const std::uint8_t> payload) {
    if (version.empty() || version.size() >= kVersionField) {
        throw std::invalid_argument("firmware version must be 1 to 63 characters");
    }
    for (char ch : version) {
        if (ch < 0x20 || ch > 0x7E)
            throw std::invalid_argument("firmware version must be printable ASCII");
    }
    std::vector<std::uint8_t> out(kHeaderSize + payload.size(), 0);
    std::memcpy(out.data(), kMagic, sizeof kMagic);
    std::memcpy(out.data() + 8, version.data(), version.size());
    PutU32(out, kLengthOffset, static_cast<std::uint32_t>(payload.size()));
    PutU32(out, kCrcOffset, Crc32(payload));
    if (!payload.empty())
        std::memcpy(out.data() + kHeaderSize, payload.data(), payload.size());
    return out;
}

bool HasImageMagic(std::span<const std::uint8_t> data) {
    return data.size() >= sizeof kMagic && std::memcmp(data.data(), kMagic, sizeof kMagic) == 0;
}

std::optional<std::string> ReadImageVersion(std::span<const std::uint8_t> image) {
    if (image.size() < kHeaderSize || std::memcmp(image.data(), kMagic, sizeof kMagic) != 0) {
        return std::nullopt;
    }
    const auto* field = reinterpret_cast<const char*>(image.data() + 8);
    const std::size_t len = strnlen(field, kVersionField);
    if (len == 0 || len == kVersionField)
        return std::nullopt;
    const auto payload = image.subspan(kHeaderSize);
    if (GetU32(image, kLengthOffset) != payload.size() ||
        GetU32(image, kCrcOffset) != Crc32(payload)) {
        return std::nullopt;
    }
    return std::string(field, len);
}

}  // namespace fwimage
