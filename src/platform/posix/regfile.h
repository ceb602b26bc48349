// SPDX-License-Identifier: Apache-2.0
// The text files that regedit exports ("REGEDIT4" and "Windows Registry Editor Version 5.00"),
// read into a tree of keys and values below HKEY_LOCAL_MACHINE. Keys below other roots are
// skipped. Values hold the bytes the narrow-character registry interface returns: texts in the
// system's narrow encoding (the file's bytes for REGEDIT4, UTF-8 for the Unicode format) with their
// terminators, numbers as 4 little-endian bytes, anything else as written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace plat::posix {

// Registry value types, as the numbers in "hex(n):" give them.
inline constexpr std::uint32_t kRegNone = 0;
inline constexpr std::uint32_t kRegText = 1;
inline constexpr std::uint32_t kRegExpandText = 2;
inline constexpr std::uint32_t kRegBinary = 3;
inline constexpr std::uint32_t kRegNumber = 4;  // 32 bits, little-endian
inline constexpr std::uint32_t kRegTextList = 7;

struct RegValue {
    std::string name;  // empty: the key's default value ("@")
    std::uint32_t type = kRegNone;
    std::vector<std::uint8_t> data;
};

struct RegKeyNode {
    std::string name;
    std::vector<RegValue> values;
    std::vector<RegKeyNode> subkeys;  // in the order the file first names them

    // Names are matched without regard to (ASCII) case, as the registry does.
    const RegKeyNode* FindSubkey(std::string_view subkeyName) const;
    RegKeyNode* FindSubkey(std::string_view subkeyName);
    RegKeyNode& SubkeyOrAdd(std::string_view subkeyName);
    bool RemoveSubkey(std::string_view subkeyName);
    const RegValue* FindValue(std::string_view valueName) const;
    void SetValue(RegValue value);  // replaces a value of the same name
    void RemoveValue(std::string_view valueName);

    // Positions in `subkeys` by case-folded name, kept by SubkeyOrAdd and RemoveSubkey so that
    // a key with thousands of subkeys (one per network adapter) is neither built nor searched in
    // time that grows with the square of their number. A node whose `subkeys` were filled
    // directly has an index of another size and is searched in order instead.
    std::unordered_map<std::string, std::size_t> subkeyIndex;
};

// The tree below HKEY_LOCAL_MACHINE; `root` stands for that key.
struct RegTree {
    RegKeyNode root;

    // A path of key names separated by backslashes, relative to the root; the empty path is the
    // root. nullptr when a key is missing or a name in the path is empty.
    const RegKeyNode* Find(std::string_view path) const;
};

bool EqualNoCase(std::string_view a, std::string_view b);

// Parses a whole file. On failure returns false and describes the first fault, with its line
// number, in `error`; `tree` is then unspecified.
bool ParseRegFile(std::span<const std::uint8_t> bytes, RegTree& tree, std::string& error);

// UTF-16LE code units (an even number of bytes) to UTF-8; a lone surrogate becomes '?', as the
// narrow-character interface turns characters it cannot represent into '?'.
std::string Utf16LeToUtf8(std::span<const std::uint8_t> bytes);

}  // namespace plat::posix
