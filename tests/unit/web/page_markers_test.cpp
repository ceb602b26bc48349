// SPDX-License-Identifier: Apache-2.0
#include "web/page_markers.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

struct Case {
    const char* name;
    std::string page;
    bool missing, unauthorized, tableCells, scriptMac;
    const char* mac;       // nullptr: none found
    const char* version;   // nullptr: none found
    const char* customer;  // nullptr: none found
};

TEST(StatusPageMarkers, EachPageStyleAndMarker) {
    const Case cases[] = {
        {"script style with customer version",
         "<script>st_lan_mac[0] = \"0E:AF:C4:5E:A7:C3\"; st_sw_ver = \"X1\"; "
         "st_customer_sw_ver = \"C1\";</script>",
         false, false, true, true, "0E:AF:C4:5E:A7:C3", "X1", "C1"},
        {"customer version before the version is not taken",
         "st_customer_sw_ver = \"C1\"; st_lan_mac[0] = \"M\"; st_sw_ver = \"X1\";", false, false,
         true, true, "M", "X1", nullptr},
        {"0809 table cells",
         "<TD ID=MacAddress_Value-3>0E:AF:C4:01:02:03</TD><script>st_sw_ver = "
         "\"USB_080902_REL9\"</script>",
         false, false, true, false, "0E:AF:C4:01:02:03", "USB_080902_REL9", nullptr},
        {"old table after the blue LAN label",
         "<TD>WAN</TD><FONT COLOR=BLUE>LAN</FONT></TD><TD>IP</TD><TD>x</TD><TD>0E:AF:C4:AA:BB:CC"
         "</TD> st_sw_ver = \"OLD1\"",
         false, false, false, false, "0E:AF:C4:AA:BB:CC", "OLD1", nullptr},
        {"plain cells without label or marker", "<TD>0E:AF:C4:AA:BB:CC</TD>", false, false, false,
         false, nullptr, nullptr, nullptr},
        {"old table with too few cells", "COLOR=BLUE>LAN</FONT><TD>a</TD><TD>b</TD>", false, false,
         false, false, nullptr, nullptr, nullptr},
        {"script MAC without closing quote", "st_lan_mac[0] = \"0E:AF:C4", false, false, true, true,
         nullptr, nullptr, nullptr},
        {"version without closing quote", "st_sw_ver = \"X1", false, false, false, false, nullptr,
         nullptr, nullptr},
        {"version marker without blanks is no version", "st_sw_ver=\"X1\"", false, false, false,
         false, nullptr, nullptr, nullptr},
        {"customer marker without quotes", "st_sw_ver = \"X1\" st_customer_sw_ver", false, false,
         false, false, nullptr, "X1", nullptr},
        {"404", "HTTP/1.1 404 Not Found\r\n\r\n", true, false, false, false, nullptr, nullptr,
         nullptr},
        {"402", "HTTP/1.1 402 Site or Page Not Found\r\n", true, false, false, false, nullptr,
         nullptr, nullptr},
        {"404 in the body counts too", "<TD ID=x>404 Not Found</TD>", true, false, true, false,
         nullptr, nullptr, nullptr},
        {"401 and 404 together", "401 Unauthorized 404 Not Found", true, true, false, false,
         nullptr, nullptr, nullptr},
        {"401", "HTTP/1.1 401 Unauthorized\r\n", false, true, false, false, nullptr, nullptr,
         nullptr},
        {"markers are case-sensitive", "ST_LAN_MAC[0] = \"M\" st_SW_ver = \"V\" 401 unauthorized",
         false, false, false, false, nullptr, nullptr, nullptr},
        {"empty answer", "", false, false, false, false, nullptr, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const StatusPageFacts f = ExamineStatusPage(c.page);
        EXPECT_EQ(f.missing, c.missing);
        EXPECT_EQ(f.unauthorized, c.unauthorized);
        EXPECT_EQ(f.tableCells, c.tableCells);
        EXPECT_EQ(f.scriptMac, c.scriptMac);
        EXPECT_EQ(f.macFound, c.mac != nullptr);
        if (c.mac != nullptr) {
            EXPECT_EQ(f.mac, c.mac);
        }
        EXPECT_EQ(f.versionFound, c.version != nullptr);
        if (c.version != nullptr) {
            EXPECT_EQ(f.version, c.version);
        }
        EXPECT_EQ(f.customerFound, c.customer != nullptr);
        if (c.customer != nullptr) {
            EXPECT_EQ(f.customer, c.customer);
        }
    }
}

TEST(StatusPageMarkers, TheFirstMacFormTakesPrecedence) {
    const StatusPageFacts f = ExamineStatusPage(
        "<TD ID=MacAddress_Value-3>TABLE</TD> COLOR=BLUE>LAN</FONT> st_lan_mac[0] = \"SCRIPT\"");
    EXPECT_EQ(f.mac, "SCRIPT");
    // With a script marker whose quotes are missing, no later form is tried.
    const StatusPageFacts g =
        ExamineStatusPage("st_lan_mac[0] = none <TD ID=MacAddress_Value-3>TABLE</TD>");
    EXPECT_FALSE(g.macFound);
}

TEST(StatusPageAnswer, TheSizeItsHeaderAnnounces) {
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n";
    struct AnswerCase {
        const char* name;
        std::string received;
        std::optional<std::size_t> size;
    };
    const std::size_t h = head.size();
    const AnswerCase cases[] = {
        {"a length", head + "Content-Length: 5\r\n\r\nab", h + 19 + 2 + 5},
        {"the name in any case, blanks around the value", head + "content-LENGTH:  12 \r\n\r\n",
         h + 22 + 2 + 12},
        {"a zero length", head + "Content-Length: 0\r\n\r\n", h + 19 + 2},
        {"the first of two lengths", head + "Content-Length: 3\r\nContent-Length: 9\r\n\r\n",
         h + 19 + 19 + 2 + 3},
        {"the header not complete yet", head + "Content-Length: 5\r\n", std::nullopt},
        {"a header cut inside the length", head + "Content-Len", std::nullopt},
        {"no length: the close ends it", head + "Connection: close\r\n\r\nbody", std::nullopt},
        {"a length in the body only", head + "\r\nContent-Length: 5\r\n\r\n", std::nullopt},
        {"a value that is no number", head + "Content-Length: 5x\r\n\r\n", std::nullopt},
        {"an empty value", head + "Content-Length:\r\n\r\n", std::nullopt},
        {"a value too large to keep", head + "Content-Length: 99999999999\r\n\r\n", std::nullopt},
        {"no header at all", "st_lan_mac[0] = \"M\";", std::nullopt},
        {"nothing", "", std::nullopt},
    };
    for (const AnswerCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AnnouncedAnswerSize(c.received), c.size);
    }
}

}  // namespace
