// SPDX-License-Identifier: Apache-2.0
#include "frontend/status_lines.h"

namespace plat {
namespace {

// A progress line ends in a turning mark; two lines that differ only there are the same line.
std::string WithoutMark(const std::string& line) {
    std::size_t end = line.size();
    // Spaces before the mark go too, so "Erasing |" and "Erasing /" both become "Erasing".
    while (end > 0 && (line[end - 1] == '-' || line[end - 1] == '\\' || line[end - 1] == '|' ||
                       line[end - 1] == '/' || line[end - 1] == ' ')) {
        --end;
    }
    return line.substr(0, end);
}

}  // namespace

std::vector<std::string> SplitStatusLines(const std::string& text) {
    std::vector<std::string> lines;
    if (text.empty())
        return lines;
    std::string cur;
    for (char ch : text) {
        if (ch == '\n') {
            lines.push_back(cur);
            cur.clear();
        } else if (ch != '\r') {
            cur += ch;
        }
    }
    // Runs even after a final line feed: "a\r\n" gives "a" and an empty last line.
    lines.push_back(cur);
    return lines;
}

std::vector<std::string> NewStatusLines(const std::string& before, const std::string& after) {
    const auto o = SplitStatusLines(before);
    const auto n = SplitStatusLines(after);
    if (n.empty())
        return {};
    // Shift 1 covers a dropped oldest line: a, b, c becoming b, c, d fails at shift 0, then
    // matches b and returns only d.
    for (std::size_t shift = 0; shift <= 1 && shift < o.size() + 1; ++shift) {
        // With `before` empty, the subtraction below would wrap and o.back() would be invalid.
        if (o.size() < shift + 1)
            break;
        const std::size_t kept = o.size() - shift - 1;  // complete lines of `before` still shown
        if (n.size() < kept)
            continue;
        bool same = true;
        for (std::size_t i = 0; i < kept && same; ++i) same = n[i] == o[shift + i];
        if (!same)
            continue;
        std::size_t start = kept;
        // The old last line may have been rewritten in place; it is skipped only if unchanged
        // apart from its mark.
        if (start < n.size() && WithoutMark(n[start]) == WithoutMark(o.back()))
            ++start;
        return {n.begin() + static_cast<long>(start), n.end()};
    }
    // Neither alignment fits, so the whole text counts as new.
    return n;
}

}  // namespace plat
