// SPDX-License-Identifier: Apache-2.0
#include "arj/win32/names.h"

#include <array>
#include <cctype>

namespace arj::win32 {
namespace {

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::toupper(static_cast<unsigned char>(a[i])) !=
            std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

// The device names are reserved whatever follows the first dot, and with trailing spaces.
bool IsDeviceName(std::string_view component) {
    std::string_view base = component.substr(0, component.find('.'));
    while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
    static constexpr std::array<std::string_view, 6> kFixed = {"CON", "PRN",    "AUX",
                                                               "NUL", "CONIN$", "CONOUT$"};
    for (std::string_view d : kFixed) {
        if (EqualsIgnoreCase(base, d))
            return true;
    }
    if (base.size() == 4 && base[3] >= '0' && base[3] <= '9') {
        const std::string_view stem = base.substr(0, 3);
        return EqualsIgnoreCase(stem, "COM") || EqualsIgnoreCase(stem, "LPT");
    }
    return false;
}

}  // namespace

std::optional<std::string> WindowsNameProblem(std::string_view component) {
    if (component.empty() || component == "." || component == "..")
        return "not a name of its own";
    for (const char c : component) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '\\' || c == '/')
            return "separator inside a name";
        if (c == ':')
            return "drive letter or stream name";
        if (u < 0x20 || c == '<' || c == '>' || c == '"' || c == '|' || c == '?' || c == '*')
            return "character that Windows does not allow in names";
    }
    if (component.back() == '.' || component.back() == ' ')
        return "trailing dot or space, which Windows drops";
    if (IsDeviceName(component))
        return "reserved device name";
    return std::nullopt;
}

}  // namespace arj::win32
