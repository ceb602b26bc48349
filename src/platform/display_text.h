// SPDX-License-Identifier: Apache-2.0
// Text from outside (the device's answers, names from the package, the registry and the operator's
// script) on its way to a screen: every control character becomes '?', so that nothing in it can
// move the cursor, retitle the terminal, clear the screen or break a line of the display.
//
// Replaced are the C0 controls (0x00-0x1F, line feed and carriage return included: a display
// that shows several lines splits the text first), DEL (0x7F) and, in UTF-8, the C1 controls
// U+0080-U+009F. Every other character is kept. In the tool's own texts, which use a Windows
// ANSI code page (Western or Big5), the bytes 0x80-0x9F are printable characters or lead bytes
// of a character, so only the C0 controls and DEL are replaced there; once a text has been
// converted to UTF-8, a byte that does not belong to a well-formed UTF-8 character is replaced
// too, because a terminal could take a lone 0x9B for the one-byte form of ESC [.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace plat {

enum class TextEncoding { AnsiCodePage, Utf8 };

inline constexpr char kControlReplacement = '?';

namespace display_detail {

constexpr bool IsC0OrDel(unsigned char c) {
    return c < 0x20 || c == 0x7F;
}

// The length of the well-formed UTF-8 character at `text[at]`, or 0 when there is none there
// (a stray continuation byte, a cut sequence, an overlong form, a surrogate, beyond U+10FFFF).
inline std::size_t Utf8Length(std::string_view text, std::size_t at, char32_t& code) {
    const auto lead = static_cast<unsigned char>(text[at]);
    std::size_t n = 0;
    char32_t min = 0;
    if (lead < 0x80) {
        code = lead;
        return 1;
    } else if ((lead & 0xE0) == 0xC0) {
        n = 2, min = 0x80, code = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        n = 3, min = 0x800, code = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        n = 4, min = 0x10000, code = lead & 0x07;
    } else {
        return 0;
    }
    if (at + n > text.size()) {
        return 0;
    }
    for (std::size_t k = 1; k < n; ++k) {
        const auto c = static_cast<unsigned char>(text[at + k]);
        if ((c & 0xC0) != 0x80) {
            return 0;
        }
        code = (code << 6) | (c & 0x3F);
    }
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
        return 0;
    }
    return n;
}

}  // namespace display_detail

// `text` with every control character replaced by kControlReplacement, one for each character
// (in UTF-8: one for each byte that is not part of a well-formed character).
inline std::string WithoutControls(std::string_view text, TextEncoding encoding) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (encoding == TextEncoding::AnsiCodePage || c < 0x80) {
            out += display_detail::IsC0OrDel(c) ? kControlReplacement : text[i];
            ++i;
            continue;
        }
        char32_t code = 0;
        const std::size_t n = display_detail::Utf8Length(text, i, code);
        if (n == 0 || (code >= 0x80 && code <= 0x9F)) {
            out += kControlReplacement;
            i += n == 0 ? 1 : n;
            continue;
        }
        out.append(text.substr(i, n));
        i += n;
    }
    return out;
}

}  // namespace plat
