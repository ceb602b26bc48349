// SPDX-License-Identifier: Apache-2.0
// Sample content for archives made to test and measure the extractor: text, random bytes, zeros
// and long-distance repeats, so that every kind of match the decoders handle occurs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace arj {

inline std::vector<std::uint8_t> MixedSampleData(std::size_t size, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<std::uint8_t> b;
    b.reserve(size);
    while (b.size() < size) {
        switch (rng() % 4) {
            case 0:
                for (int i = 0; i < 2000; ++i) {
                    const std::string line = "record " + std::to_string(rng() % 500) + " ok\n";
                    b.insert(b.end(), line.begin(), line.end());
                }
                break;
            case 1:
                for (int i = 0; i < 30000; ++i) b.push_back(static_cast<std::uint8_t>(rng()));
                break;
            case 2:
                b.insert(b.end(), 20000, 0);
                break;
            default:
                if (b.size() > 30000) {
                    const std::size_t from = b.size() - 26000 + rng() % 10000;
                    for (std::size_t i = 0; i < 5000; ++i) b.push_back(b[from + i]);
                }
        }
    }
    b.resize(size);
    return b;
}

}  // namespace arj
