// SPDX-License-Identifier: Apache-2.0
#include "web/page_markers.h"

namespace {

constexpr std::string_view kMissing404 = "404 Not Found";
constexpr std::string_view kMissing402 = "402 Site or Page Not Found";
constexpr std::string_view kUnauthorized = "401 Unauthorized";
constexpr std::string_view kTableCell = "<TD ";
constexpr std::string_view kScriptMac = "st_lan_mac[0]";
constexpr std::string_view kTableMac = "MacAddress_Value-3>";
constexpr std::string_view kLanLabel = "COLOR=BLUE>LAN</FONT>";
constexpr std::string_view kPlainCell = "<TD>";
constexpr std::string_view kVersion = "st_sw_ver = ";
constexpr std::string_view kCustomerVersion = "st_customer_sw_ver";

constexpr auto npos = std::string_view::npos;

bool Contains(std::string_view text, std::string_view part) {
    return text.find(part) != npos;
}

// The text between the first `open` at or after `from` and the next `close`; false when either
// delimiter is missing.
bool Between(std::string_view text, std::size_t from, char open, char close,
             std::string_view& out) {
    const std::size_t start = text.find(open, from);
    if (start == npos) {
        return false;
    }
    const std::size_t end = text.find(close, start + 1);
    if (end == npos) {
        return false;
    }
    out = text.substr(start + 1, end - start - 1);
    return true;
}

// The three ways a status page writes the LAN MAC address, tried in this order.
bool FindMac(std::string_view page, std::string_view& mac) {
    if (const std::size_t at = page.find(kScriptMac); at != npos) {
        return Between(page, at + kScriptMac.size(), '"', '"', mac);
    }
    if (const std::size_t at = page.find(kTableMac); at != npos) {
        return Between(page, at + kTableMac.size() - 1, '>', '<', mac);
    }
    if (const std::size_t at = page.find(kLanLabel); at != npos) {
        std::size_t cell = page.find(kPlainCell, at);
        for (int i = 1; i < 3 && cell != npos; ++i) {
            cell = page.find(kPlainCell, cell + 1);
        }
        if (cell == npos) {
            return false;
        }
        return Between(page, cell + kPlainCell.size() - 1, '>', '<', mac);
    }
    return false;
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// Header names are matched without regard to case, as HTTP has them.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) {
        return false;
    }
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
        if (c != prefix[i]) {
            return false;
        }
    }
    return true;
}

// The body length a Content-Length line announces; false when the line is no such header or
// its value is no plain decimal number.
bool ContentLength(std::string_view line, std::size_t& length) {
    constexpr std::string_view kName = "content-length:";
    if (!StartsWithNoCase(line, kName)) {
        return false;
    }
    line.remove_prefix(kName.size());
    while (!line.empty() && IsBlank(line.front())) {
        line.remove_prefix(1);
    }
    while (!line.empty() && (IsBlank(line.back()) || line.back() == '\r')) {
        line.remove_suffix(1);
    }
    if (line.empty() || line.size() > 9) {
        return false;  // nine digits are more than any answer the reader keeps
    }
    length = 0;
    for (const char c : line) {
        if (c < '0' || c > '9') {
            return false;
        }
        length = length * 10 + static_cast<std::size_t>(c - '0');
    }
    return true;
}

}  // namespace

std::optional<std::size_t> AnnouncedAnswerSize(std::string_view received) {
    const std::size_t headerEnd = received.find("\r\n\r\n");
    if (headerEnd == npos) {
        return std::nullopt;
    }
    const std::string_view header = received.substr(0, headerEnd + 2);
    const std::size_t bodyStart = headerEnd + 4;
    for (std::size_t at = header.find('\n'); at != npos && at + 1 < header.size();
         at = header.find('\n', at + 1)) {
        const std::size_t next = header.find('\n', at + 1);
        std::size_t length = 0;
        if (ContentLength(header.substr(at + 1, next - at - 1), length)) {
            return bodyStart + length;
        }
    }
    return std::nullopt;
}

StatusPageFacts ExamineStatusPage(std::string_view page) {
    StatusPageFacts facts;
    facts.missing = Contains(page, kMissing404) || Contains(page, kMissing402);
    facts.unauthorized = Contains(page, kUnauthorized);
    facts.scriptMac = Contains(page, kScriptMac);
    facts.tableCells = facts.scriptMac || Contains(page, kTableCell);
    facts.macFound = FindMac(page, facts.mac);
    const std::size_t version = page.find(kVersion);
    if (version == npos) {
        return facts;
    }
    facts.versionFound = Between(page, version + kVersion.size(), '"', '"', facts.version);
    const std::size_t customer = page.find(kCustomerVersion, version);
    if (customer != npos) {
        facts.customerFound =
            Between(page, customer + kCustomerVersion.size(), '"', '"', facts.customer);
    }
    return facts;
}
