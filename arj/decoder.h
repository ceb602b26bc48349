// SPDX-License-Identifier: Apache-2.0
// Decoding of entry data: un-garbling, methods 0 to 4, and the CRC check.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "arj/format.h"
#include "arj/source.h"

namespace arj {

// Receives decoded bytes in order.
class Sink {
  public:
    virtual ~Sink() = default;
    virtual void Write(std::span<const std::uint8_t> data) = 0;
};

// Decodes the entry's data into `out`, un-garbling it with `password` when the entry is garbled,
// and checks the original size and the CRC. Throws Error(kBadData) when the data does not decode
// or its CRC does not match (with garbled entries usually a wrong password); `out` may have
// received bytes by then.
void DecodeEntry(Source& source, const Entry& entry, std::string_view password, Sink& out);

}  // namespace arj
