// SPDX-License-Identifier: Apache-2.0
// Registry fixtures written as regedit exports (REGEDIT4: texts as their bytes), built key by
// key in the test that uses them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

class RegFile {
  public:
    RegFile& Key(std::string_view path) {
        text_ += "\n[HKEY_LOCAL_MACHINE\\";
        text_ += path;
        text_ += "]\n";
        return *this;
    }
    RegFile& Text(std::string_view name, std::string_view value) {
        text_ += Quoted(name) + "=" + Quoted(value) + "\n";
        return *this;
    }
    // A list of texts, as the registry stores several addresses or gateways.
    RegFile& TextList(std::string_view name, std::initializer_list<std::string_view> values) {
        std::vector<std::uint8_t> bytes;
        for (std::string_view v : values) {
            bytes.insert(bytes.end(), v.begin(), v.end());
            bytes.push_back(0);
        }
        bytes.push_back(0);
        return Hex(name, "hex(7):", bytes);
    }
    RegFile& Number(std::string_view name, std::uint32_t value) {
        char buffer[16];
        std::snprintf(buffer, sizeof buffer, "%08x", value);
        text_ += Quoted(name) + "=dword:" + buffer + "\n";
        return *this;
    }
    RegFile& Bytes(std::string_view name, std::initializer_list<std::uint8_t> bytes) {
        return Hex(name, "hex:", std::vector<std::uint8_t>(bytes));
    }

    std::string str() const { return "REGEDIT4\n" + text_; }

  private:
    static std::string Quoted(std::string_view s) {
        std::string out = "\"";
        for (char c : s) {
            if (c == '\\' || c == '"') {
                out += '\\';
            }
            out += c;
        }
        return out + "\"";
    }
    RegFile& Hex(std::string_view name, const char* kind, const std::vector<std::uint8_t>& bytes) {
        text_ += Quoted(name) + "=" + kind;
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            char buffer[4];
            std::snprintf(buffer, sizeof buffer, "%02x", bytes[i]);
            text_ += (i ? "," : "");
            text_ += buffer;
        }
        text_ += "\n";
        return *this;
    }

    std::string text_;
};

// Key paths of the two layouts that the adapter walk reads.
inline constexpr char kNtInterfaces[] =
    "System\\CurrentControlSet\\Services\\Tcpip\\Parameters\\Interfaces";
inline constexpr char kNtAdapterClass[] =
    "System\\CurrentControlSet\\Control\\Class\\{4D36E972-E325-11CE-BFC1-08002BE10318}";
inline constexpr char kBindings9x[] = "System\\CurrentControlSet\\Services\\Class\\NetTrans";
inline constexpr char kAdapters9x[] = "System\\CurrentControlSet\\Services\\Class\\Net";
inline constexpr char kLeases9x[] = "System\\CurrentControlSet\\Services\\VxD\\DHCP";

inline std::string SubkeyPath(const char* parent, std::string_view name) {
    return std::string(parent) + "\\" + std::string(name);
}

}  // namespace testsupport
