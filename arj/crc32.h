// SPDX-License-Identifier: Apache-2.0
// CRC-32 as ARJ uses it for headers and file data: the reflected IEEE polynomial, the same value
// zlib's crc32() gives.
#pragma once

#include <cstdint>
#include <span>

namespace arj {

class Crc32 {
  public:
    void Update(std::span<const std::uint8_t> data);
    std::uint32_t Value() const { return state_ ^ 0xFFFFFFFFu; }

    static std::uint32_t Of(std::span<const std::uint8_t> data) {
        Crc32 c;
        c.Update(data);
        return c.Value();
    }

  private:
    std::uint32_t state_ = 0xFFFFFFFFu;
};

}  // namespace arj
