// SPDX-License-Identifier: Apache-2.0
// What a status page answer says, found by exact, case-sensitive substring search of the raw
// text for a few fixed markers. Nothing is decoded and the HTTP status line is not parsed.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

struct StatusPageFacts {
    bool missing = false;       // "404 Not Found" or "402 Site or Page Not Found" anywhere
    bool unauthorized = false;  // "401 Unauthorized" anywhere
    bool tableCells = false;    // "<TD " or the script MAC marker: the 0809 page style
    bool scriptMac = false;     // "st_lan_mac[0]": the newest page style
    bool macFound = false;
    std::string_view mac;
    bool versionFound = false;
    std::string_view version;
    bool customerFound = false;  // only after the version marker
    std::string_view customer;
};

// The views point into `page`.
StatusPageFacts ExamineStatusPage(std::string_view page);

// The whole size (header and body) of the HTTP answer that `received` begins, when its header is
// complete and announces a Content-Length; nullopt otherwise. An answer without a length ends
// only when the device closes the connection.
std::optional<std::size_t> AnnouncedAnswerSize(std::string_view received);
