// SPDX-License-Identifier: Apache-2.0
// What the parser fuzz targets share: a check that aborts with a message (libFuzzer then keeps
// the input), pieces of the input cut where the input itself says, and a trace routine that
// formats as the real one does and keeps the last line for the target to look at.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace fuzzing {

[[noreturn]] inline void Fail(const char* what, const char* file, int line) {
    std::fprintf(stderr, "%s:%d: invariant broken: %s\n", file, line, what);
    std::abort();
}

#define FUZZ_CHECK(condition)                                \
    do {                                                     \
        if (!(condition)) {                                  \
            ::fuzzing::Fail(#condition, __FILE__, __LINE__); \
        }                                                    \
    } while (false)

// Reads the front of the input as small numbers and hands out the rest.
class Input {
  public:
    Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    std::uint8_t Byte() {
        if (at_ == size_) {
            return 0;
        }
        return data_[at_++];
    }
    std::string_view Rest() const {
        return {reinterpret_cast<const char*>(data_) + at_, size_ - at_};
    }

  private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

// Where a byte stream is cut into reads: a small generator seeded from the input gives each
// read's length, from one byte up to `widest` (0: the whole stream in one read). Every cut point
// is reachable, and the same input always cuts the same way.
class Cuts {
  public:
    Cuts(std::uint8_t seed, std::uint8_t width)
        : state_(0x9E3779B9u ^ (static_cast<std::uint32_t>(seed) << 8) ^ width),
          widest_(width % 9 == 0 ? 0 : (1u << (width % 9)) - 1) {}

    std::size_t Next(std::size_t left) {
        if (widest_ == 0 || left == 0) {
            return left;
        }
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        const std::size_t length = 1 + state_ % widest_;
        return length < left ? length : left;
    }
    std::uint32_t Draw() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return state_;
    }

  private:
    std::uint32_t state_;
    std::uint32_t widest_;
};

// A file read as the platform's ReadFromFile answers it: the next piece of `content` after
// `read`, as long as the cuts say and the caller's buffer takes.
inline long ReadPiece(Cuts& cuts, std::string_view content, std::size_t& read, void* buffer,
                      std::size_t length) {
    std::size_t n = cuts.Next(content.size() - read);
    n = n < length ? n : length;
    std::memcpy(buffer, content.data() + read, n);
    read += n;
    return static_cast<long>(n);
}

// The last trace line the code under test wrote, formatted as the real trace does.
inline std::string& LastTrace() {
    static std::string line;
    return line;
}

bool HasControlCharacter(std::string_view text);

}  // namespace fuzzing

inline bool fuzzing::HasControlCharacter(std::string_view text) {
    for (const char c : text) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            return true;
        }
    }
    return false;
}
