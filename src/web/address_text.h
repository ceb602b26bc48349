// The dotted address builder: every Part that needs an address as text joins the four octet
// texts of the record at the moment of use.
#pragma once

#include <string_view>

#include "app/fixed_text.h"
#include "app/profile.h"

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
