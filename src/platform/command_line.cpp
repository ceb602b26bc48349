// SPDX-License-Identifier: Apache-2.0
// Command lines for programs that split them as the Microsoft C runtime does: blanks and tabs
// separate words; double quotes group; 2n backslashes before a double quote give n and the quote
// groups, 2n+1 give n and a literal quote; other backslashes are literal. The program's name (the
// first word) knows no backslash rules: quotes only group there.
#include <string>
#include <vector>

#include "platform/system.h"

namespace plat {

namespace {

bool HoldsBlank(const std::string& word) {
    return word.find_first_of(" \t") != std::string::npos;
}

void AppendArgument(std::string& line, const std::string& word) {
    if (!word.empty() && word.find_first_of(" \t\"") == std::string::npos) {
        line += word;
        return;
    }
    line += '"';
    std::size_t backslashes = 0;
    for (char c : word) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        if (c == '"') {
            // The backslashes before it double, and one more makes the quote literal.
            line.append(backslashes * 2 + 1, '\\');
        } else {
            line.append(backslashes, '\\');
        }
        backslashes = 0;
        line += c;
    }
    // Before the closing quote they double too, or the last one would make it literal.
    line.append(backslashes * 2, '\\');
    line += '"';
}

}  // namespace

std::string JoinCommandLine(const std::vector<std::string>& words) {
    if (words.empty()) {
        return {};
    }
    const std::string& program = words.front();
    if (program.find('"') != std::string::npos) {
        return {};
    }
    std::string line;
    if (program.empty() || HoldsBlank(program)) {
        line.append("\"").append(program).append("\"");
    } else {
        line = program;
    }
    for (std::size_t i = 1; i < words.size(); ++i) {
        line += ' ';
        AppendArgument(line, words[i]);
    }
    return line;
}

}  // namespace plat
