// SPDX-License-Identifier: Apache-2.0
// libFuzzer target: the reader of regedit's export files. Each input is read as it is, and its
// text once more as the Unicode export writes it (UTF-16 LE with a byte-order mark): for a text
// of ASCII characters both readings must give the same tree or the same fault. A tree read is
// checked for what the registry interface relies on: names unique without regard to case, the
// subkey index in step with the subkeys, every key found again by its path.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/support.h"
#include "platform/posix/regfile.h"

namespace {

using plat::posix::RegKeyNode;
using plat::posix::RegTree;

std::string Folded(std::string_view name) {
    std::string out(name);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

void CheckNode(const RegTree& tree, const RegKeyNode& node, const std::string& path, int depth) {
    FUZZ_CHECK(depth < 10000);
    for (std::size_t i = 0; i < node.values.size(); ++i) {
        for (std::size_t j = i + 1; j < node.values.size(); ++j) {
            FUZZ_CHECK(!plat::posix::EqualNoCase(node.values[i].name, node.values[j].name));
        }
        FUZZ_CHECK(node.FindValue(node.values[i].name) == &node.values[i]);
    }
    const bool indexed = node.subkeyIndex.size() == node.subkeys.size();
    for (std::size_t i = 0; i < node.subkeys.size(); ++i) {
        const RegKeyNode& sub = node.subkeys[i];
        FUZZ_CHECK(!sub.name.empty());
        FUZZ_CHECK(sub.name.find('\\') == std::string::npos);
        FUZZ_CHECK(node.FindSubkey(sub.name) == &sub);
        if (indexed) {
            const auto at = node.subkeyIndex.find(Folded(sub.name));
            FUZZ_CHECK(at != node.subkeyIndex.end() && at->second == i);
        }
        const std::string subPath = path.empty() ? sub.name : path + "\\" + sub.name;
        FUZZ_CHECK(tree.Find(subPath) == &sub);
        CheckNode(tree, sub, subPath, depth + 1);
    }
}

bool SameNode(const RegKeyNode& a, const RegKeyNode& b) {
    if (a.name != b.name || a.values.size() != b.values.size() ||
        a.subkeys.size() != b.subkeys.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.values.size(); ++i) {
        if (a.values[i].name != b.values[i].name || a.values[i].type != b.values[i].type ||
            a.values[i].data != b.values[i].data) {
            return false;
        }
    }
    for (std::size_t i = 0; i < a.subkeys.size(); ++i) {
        if (!SameNode(a.subkeys[i], b.subkeys[i])) {
            return false;
        }
    }
    return true;
}

bool Ascii(std::span<const std::uint8_t> bytes) {
    for (const std::uint8_t b : bytes) {
        if (b == 0 || b >= 0x80) {
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    RegTree tree;
    std::string error;
    const bool ok = plat::posix::ParseRegFile(bytes, tree, error);
    FUZZ_CHECK(ok == error.empty());
    if (ok) {
        FUZZ_CHECK(tree.Find("") == &tree.root);
        CheckNode(tree, tree.root, "", 0);
    }
    if (!Ascii(bytes)) {
        return 0;
    }
    std::vector<std::uint8_t> wide = {0xFF, 0xFE};
    for (const std::uint8_t b : bytes) {
        wide.push_back(b);
        wide.push_back(0);
    }
    RegTree wideTree;
    std::string wideError;
    const bool wideOk = plat::posix::ParseRegFile(wide, wideTree, wideError);
    FUZZ_CHECK(wideOk == ok && wideError == error);
    if (ok) {
        FUZZ_CHECK(SameNode(tree.root, wideTree.root));
    }
    return 0;
}
