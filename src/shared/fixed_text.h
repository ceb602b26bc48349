// SPDX-License-Identifier: Apache-2.0
// A zero-terminated text in a field of N bytes, as the profile record stores its texts: it holds
// at most N - 1 bytes, every write is cut exactly at that size, and nothing can write past the
// field. A text never contains a zero byte: writes stop at the first one, as a copy of a
// zero-terminated text would.
#pragma once

#include <compare>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

template <std::size_t N>
class FixedText {
    static_assert(N >= 1, "a field needs room for its terminator");

  public:
    static constexpr std::size_t kFieldSize = N;
    static constexpr std::size_t kCapacity = N - 1;

    constexpr FixedText() = default;
    FixedText(std::string_view text) { assign(text); }  // NOLINT: texts convert implicitly

    // Replaces the content; returns false when the text had to be cut.
    bool assign(std::string_view text) {
        text = UpToZero(text);
        const std::size_t n = text.size() < kCapacity ? text.size() : kCapacity;
        if (n > 0) {
            std::memmove(data_, text.data(), n);  // the source may lie inside this field
        }
        std::memset(data_ + n, 0, N - n);
        return n == text.size();
    }
    FixedText& operator=(std::string_view text) {
        assign(text);
        return *this;
    }

    // Adds to the end; returns false when the text had to be cut.
    bool append(std::string_view text) {
        text = UpToZero(text);
        const std::size_t used = size();
        const std::size_t room = kCapacity - used;
        const std::size_t n = text.size() < room ? text.size() : room;
        if (n > 0) {
            std::memmove(data_ + used, text.data(), n);
        }
        data_[used + n] = '\0';
        return n == text.size();
    }
    FixedText& operator+=(std::string_view text) {
        append(text);
        return *this;
    }

    void clear() { std::memset(data_, 0, N); }

    const char* c_str() const { return data_; }
    std::string_view view() const { return std::string_view(data_, size()); }
    std::string str() const { return std::string(view()); }
    operator std::string_view() const { return view(); }  // NOLINT: read access as a text

    std::size_t size() const {
        const void* end = std::memchr(data_, 0, N);
        return end ? static_cast<std::size_t>(static_cast<const char*>(end) - data_) : kCapacity;
    }
    bool empty() const { return data_[0] == '\0'; }
    static constexpr std::size_t capacity() { return kCapacity; }

    bool contains(std::string_view part) const {
        return view().find(part) != std::string_view::npos;
    }

    friend bool operator==(const FixedText& a, const FixedText& b) { return a.view() == b.view(); }
    friend bool operator==(const FixedText& a, std::string_view b) { return a.view() == b; }
    friend std::strong_ordering operator<=>(const FixedText& a, const FixedText& b) {
        return a.view() <=> b.view();
    }
    friend std::strong_ordering operator<=>(const FixedText& a, std::string_view b) {
        return a.view() <=> b;
    }

  private:
    static std::string_view UpToZero(std::string_view text) {
        const std::size_t zero = text.find('\0');
        return zero == std::string_view::npos ? text : text.substr(0, zero);
    }

    char data_[N] = {};
};
