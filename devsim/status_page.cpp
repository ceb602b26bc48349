// SPDX-License-Identifier: Apache-2.0
#include "devsim/status_page.h"

namespace devsim {
namespace {

constexpr std::size_t kLongPageSize = 20000;

// An HTML comment of at least `size` bytes that holds none of the markers the tool looks for.
std::string Padding(std::size_t size) {
    std::string text = "<!-- ";
    const std::string_view line =
        "status page padding ........................................\r\n";
    while (text.size() + 4 < size) text += line;
    text += " -->\r\n";
    return text;
}

std::string VersionScript(std::string_view version, std::string_view customerVersion) {
    std::string text = "<SCRIPT LANGUAGE=\"JavaScript\">\r\n";
    text += "var st_sw_ver = \"" + std::string(version) + "\";\r\n";
    if (!customerVersion.empty()) {
        text += "var st_customer_sw_ver = \"" + std::string(customerVersion) + "\";\r\n";
    }
    text += "</SCRIPT>\r\n";
    return text;
}

std::string ScriptPage(const Config& config, std::string_view version,
                       std::string_view customerVersion) {
    // The MAC assignment must be the first mention of st_lan_mac[0]: the tool takes the first
    // quoted text after it.
    std::string text = "<SCRIPT LANGUAGE=\"JavaScript\">\r\n";
    text += "var st_lan_mac = new Array();\r\n";
    text += "st_lan_mac[0] = \"" + LanMac(config) + "\";\r\n";
    text += "var st_lan_ip = \"" + config.address + "\";\r\n";
    text += "var st_sw_ver = \"" + std::string(version) + "\";\r\n";
    if (!customerVersion.empty()) {
        text += "var st_customer_sw_ver = \"" + std::string(customerVersion) + "\";\r\n";
    }
    text += "</SCRIPT>\r\n</HEAD>\r\n<BODY>\r\n";
    text += "<SCRIPT LANGUAGE=\"JavaScript\">\r\n";
    text += "document.write(\"<P>LAN IP address: \" + st_lan_ip + \"</P>\");\r\n";
    text += "document.write(\"<P>LAN MAC address: \" + st_lan_mac[0] + \"</P>\");\r\n";
    text += "document.write(\"<P>Software version: \" + st_sw_ver + \"</P>\");\r\n";
    text += "</SCRIPT>\r\n";
    return text;
}

std::string Table0809Page(const Config& config, std::string_view version,
                          std::string_view customerVersion) {
    std::string text = VersionScript(version, customerVersion);
    text += "</HEAD>\r\n<BODY>\r\n<TABLE BORDER=0 WIDTH=\"100%\">\r\n";
    text += "<TR><TD CLASS=Title COLSPAN=2>LAN</TD></TR>\r\n";
    text += "<TR><TD CLASS=Label>IP Address</TD><TD ID=IpAddress_Value-3>" + config.address +
            "</TD></TR>\r\n";
    text += "<TR><TD CLASS=Label>MAC Address</TD><TD ID=MacAddress_Value-3>" + LanMac(config) +
            "</TD></TR>\r\n";
    text += "<TR><TD CLASS=Label>Software Version</TD><TD ID=SwVersion_Value-3>" +
            std::string(version) + "</TD></TR>\r\n";
    text += "</TABLE>\r\n";
    return text;
}

std::string TableOldPage(const Config& config, std::string_view version,
                         std::string_view customerVersion) {
    // Cells are written "<TD>" without attributes: the tool reads the MAC from the third "<TD>"
    // after the LAN label, and a "<TD " would mark the page as the newer table layout.
    std::string text = "</HEAD>\r\n<BODY>\r\n" + VersionScript(version, customerVersion);
    text += "<TABLE BORDER=1>\r\n";
    text += "<TR><TD><FONT COLOR=BLUE>LAN</FONT></TD><TD>&nbsp;</TD></TR>\r\n";
    text += "<TR><TD>MAC Address</TD><TD>" + LanMac(config) + "</TD></TR>\r\n";
    text += "<TR><TD>IP Address</TD><TD>" + config.address + "</TD></TR>\r\n";
    text += "<TR><TD>Software Version</TD><TD>" + std::string(version) + "</TD></TR>\r\n";
    text += "</TABLE>\r\n";
    return text;
}

}  // namespace

std::string StatusPageBody(const Config& config, std::string_view version,
                           std::string_view customerVersion) {
    std::string content;
    switch (config.pageStyle) {
        case PageStyle::kScript:
            content = ScriptPage(config, version, customerVersion);
            break;
        case PageStyle::kTable0809:
            content = Table0809Page(config, version, customerVersion);
            break;
        case PageStyle::kTableOld:
            content = TableOldPage(config, version, customerVersion);
            break;
    }
    std::string page = "<HTML>\r\n<HEAD>\r\n<TITLE>Device Status</TITLE>\r\n";
    const std::string end = "</BODY>\r\n</HTML>\r\n";
    switch (config.faults.longPage) {
        case LongPage::kOff:
            page += content + end;
            break;
        case LongPage::kHead:
            page += Padding(kLongPageSize) + content + end;
            break;
        case LongPage::kTail:
            page += content;
            page += Padding(page.size() < kLongPageSize ? kLongPageSize - page.size() : 0) + end;
            break;
    }
    return page;
}

std::string HttpAnswer(int code, std::string_view reason, std::string_view body,
                       std::string_view extraHeaders) {
    std::string text = "HTTP/1.1 " + std::to_string(code) + " " + std::string(reason) + "\r\n";
    text += extraHeaders;
    text += "Content-Type: text/html\r\n";
    text += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    text += "Connection: close\r\n\r\n";
    text += body;
    return text;
}

}  // namespace devsim
