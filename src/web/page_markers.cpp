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

}  // namespace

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
