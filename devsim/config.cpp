// SPDX-License-Identifier: Apache-2.0
#include "devsim/config.h"

#include <arpa/inet.h>

#include <cctype>

#include "devsim/storage.h"

namespace devsim {
namespace {

// Three octets "XX:XX:XX" in upper-case hexadecimal.
bool IsOctetTriple(const std::string& text) {
    if (text.size() != 8)
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char ch = text[i];
        if (i % 3 == 2) {
            if (ch != ':')
                return false;
        } else if (!std::isdigit(static_cast<unsigned char>(ch)) && (ch < 'A' || ch > 'F')) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::string CheckConfig(const Config& config) {
    in_addr addr{};
    if (config.address.empty())
        return "the device address is required";
    if (inet_pton(AF_INET, config.address.c_str(), &addr) != 1) {
        return "the device address must be a dotted IPv4 address: " + config.address;
    }
    if (addr.s_addr == htonl(INADDR_ANY) || addr.s_addr == htonl(INADDR_BROADCAST)) {
        return "the device address must name one address, not " + config.address;
    }
    if (config.storageDir.empty())
        return "the storage directory is required";
    if (config.webPort == 0 || config.ftpPort == 0 || config.webPort == config.ftpPort) {
        return "the web and FTP ports must be two different non-zero ports";
    }
    if (!IsOctetTriple(config.makerPrefix)) {
        return "the maker prefix must be three upper-case hexadecimal octets XX:XX:XX";
    }
    if (!IsOctetTriple(config.macSuffix)) {
        return "the MAC suffix must be three upper-case hexadecimal octets XX:XX:XX";
    }
    if (config.firmwareVersion.empty())
        return "the firmware version must not be empty";
    // A quote or a line break would end the page's script string; other control characters are
    // allowed, as a misbehaving device may send them (escape sequences for the tool's terminal).
    for (const std::string* text :
         {&config.firmwareVersion, &config.customerVersion, &config.versionAfterReboot}) {
        for (char ch : *text) {
            if (ch == '"' || ch == '\r' || ch == '\n' || ch == '\0') {
                return "version texts must not hold double quotes or line breaks";
            }
        }
    }
    for (const auto& [name, version] : config.imageVersions) {
        if (!Storage::IsPlainName(name))
            return "an image name must be a plain file name: " + name;
        if (version.empty() || version.find_first_of("\"\r\n") != std::string::npos ||
            version.find('\0') != std::string::npos) {
            return "an image's version must be non-empty, without double quotes or line breaks";
        }
    }
    if (config.rebootTime.count() < 0 || config.faults.replyDelay.count() < 0 ||
        config.faults.refuseWebConnections < 0) {
        return "times and counts must not be negative";
    }
    return {};
}

std::string LanMac(const Config& config) {
    std::string prefix = config.makerPrefix;
    if (config.faults.foreignMac) {
        // Another locally administered prefix, never the maker's.
        prefix = prefix == "06:00:00" ? "0A:00:00" : "06:00:00";
    }
    std::string mac = prefix + ":" + config.macSuffix;
    if (config.faults.lowercaseMac) {
        for (char& ch : mac) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    }
    return mac;
}

}  // namespace devsim
