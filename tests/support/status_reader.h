// SPDX-License-Identifier: Apache-2.0
// A reading of the device's status page by the rules the tool applies: exact, case-sensitive
// markers in the first 16000 bytes of the raw answer. Tests use it to check that a simulated page
// says what the tool will find, independently of how the page was written.
#pragma once

#include <string>
#include <string_view>

namespace testsupport {

struct StatusReading {
    bool missing = false;  // "404 Not Found" or "402 Site or Page Not Found"
    bool refused = false;  // "401 Unauthorized"
    bool firmware0809 = false;
    bool newFirmware = false;
    std::string mac;
    bool versionFound = false;
    std::string version;
    bool customerFound = false;
    std::string customer;
};

inline StatusReading ReadStatusAnswer(std::string_view answer) {
    constexpr std::size_t kLimit = 16000;
    constexpr auto npos = std::string_view::npos;
    const std::string_view text = answer.substr(0, kLimit);
    StatusReading r;
    if (text.find("404 Not Found") != npos || text.find("402 Site or Page Not Found") != npos) {
        r.missing = true;
        return r;
    }
    if (text.find("401 Unauthorized") != npos) {
        r.refused = true;
        return r;
    }
    const bool scriptStyle = text.find("st_lan_mac[0]") != npos;
    if (text.find("<TD ") != npos || scriptStyle) {
        r.firmware0809 = true;
        r.newFirmware = scriptStyle;
    }
    // The text between `open` (at or after `from`) and the next `close`, if both are there.
    auto between = [&](std::size_t from, char open, char close) -> std::string {
        const std::size_t a = text.find(open, from);
        if (a == npos)
            return {};
        const std::size_t b = text.find(close, a + 1);
        if (b == npos)
            return {};
        return std::string(text.substr(a + 1, b - a - 1));
    };
    if (std::size_t at = text.find("st_lan_mac[0]"); at != npos) {
        r.mac = between(at, '"', '"');
    } else if (at = text.find("MacAddress_Value-3>"); at != npos) {
        r.mac = between(at + std::string_view("MacAddress_Value-3").size(), '>', '<');
    } else if (at = text.find("COLOR=BLUE>LAN</FONT>"); at != npos) {
        std::size_t td = at;
        for (int i = 0; i < 3 && td != npos; ++i) td = text.find("<TD>", i == 0 ? td : td + 1);
        if (td != npos)
            r.mac = between(td + 3, '>', '<');
    }
    const std::size_t ver = text.find("st_sw_ver = ");
    if (ver != npos) {
        const std::size_t q1 = text.find('"', ver);
        const std::size_t q2 = q1 == npos ? npos : text.find('"', q1 + 1);
        if (q2 != npos) {
            r.versionFound = true;
            r.version = std::string(text.substr(q1 + 1, q2 - q1 - 1));
        }
        const std::size_t cust = text.find("st_customer_sw_ver", ver);
        if (cust != npos) {
            const std::size_t c1 = text.find('"', cust);
            const std::size_t c2 = c1 == npos ? npos : text.find('"', c1 + 1);
            if (c2 != npos) {
                r.customerFound = true;
                r.customer = std::string(text.substr(c1 + 1, c2 - c1 - 1));
            }
        }
    }
    return r;
}

}  // namespace testsupport
