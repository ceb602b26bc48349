// SPDX-License-Identifier: Apache-2.0
// The four registry operations over a source tree (a .reg file, or the live system).
#include "platform/registry.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/posix/registry_source.h"
#include "platform/posix/settings.h"
#include "platform/system.h"

namespace plat {

// An open key keeps its source alive, so replacing the source never leaves it dangling.
struct RegistryKeyObject {
    std::shared_ptr<const posix::RegTree> source;
    const posix::RegKeyNode* node = nullptr;
    // The subkeys in the registry's order, sorted once at the first enumeration: a walk asks for
    // them one index at a time.
    std::vector<const posix::RegKeyNode*> subkeyOrder;
    bool subkeysSorted = false;
};

namespace {

std::mutex sourceMutex;
std::shared_ptr<const posix::RegTree> source;  // nullptr: not chosen yet

bool ReadRegistryFile(const std::string& path, posix::RegTree& tree, std::string& error) {
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) {
        error = path + ": is a directory, not a registry file";
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    std::vector<std::uint8_t> bytes;
    try {
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    } catch (const std::exception&) {
        // The stream reports a failed read (a device, a vanished file) by throwing.
        in.setstate(std::ios::badbit);
    }
    if (in.bad()) {
        error = path + ": read error";
        return false;
    }
    if (!posix::ParseRegFile(bytes, tree, error)) {
        error = path + ": " + error;
        return false;
    }
    return true;
}

std::shared_ptr<const posix::RegTree> ChooseSource() {
    const std::string& file = posix::CurrentSettings().registryFile;
    if (file.empty()) {
        return std::make_shared<const posix::RegTree>(posix::LiveSystemRegistry());
    }
    posix::RegTree tree;
    std::string error;
    if (!ReadRegistryFile(file, tree, error)) {
        // An unreadable file gives an empty registry: the adapter walk then finds nothing and
        // the tool says so; the reason goes to the debugger output.
        DebuggerOutput("registry file " + error + "\n");
        return std::make_shared<const posix::RegTree>();
    }
    return std::make_shared<const posix::RegTree>(std::move(tree));
}

std::shared_ptr<const posix::RegTree> CurrentSource() {
    std::lock_guard lock(sourceMutex);
    if (!source) {
        source = ChooseSource();
    }
    return source;
}

// The Windows registry keeps a key's subkeys sorted by name, compared without regard to case as
// upper case (so "_" follows the letters), and enumerates them in that order whatever order
// they were created or exported in.
std::vector<const posix::RegKeyNode*> SubkeysInRegistryOrder(const posix::RegKeyNode& node) {
    std::vector<const posix::RegKeyNode*> order;
    for (const posix::RegKeyNode& subkey : node.subkeys) {
        order.push_back(&subkey);
    }
    auto upper = [](unsigned char c) { return static_cast<unsigned char>(std::toupper(c)); };
    std::stable_sort(
        order.begin(), order.end(), [&](const posix::RegKeyNode* a, const posix::RegKeyNode* b) {
            return std::lexicographical_compare(a->name.begin(), a->name.end(), b->name.begin(),
                                                b->name.end(), [&](char x, char y) {
                                                    return upper(static_cast<unsigned char>(x)) <
                                                           upper(static_cast<unsigned char>(y));
                                                });
        });
    return order;
}

}  // namespace

namespace posix {

bool LoadRegistryFile(const std::string& path, std::string& error) {
    RegTree tree;
    if (!ReadRegistryFile(path, tree, error)) {
        return false;
    }
    SetRegistrySource(std::move(tree));
    return true;
}

void SetRegistrySource(RegTree tree) {
    auto replacement = std::make_shared<const RegTree>(std::move(tree));
    std::lock_guard lock(sourceMutex);
    source = std::move(replacement);
}

RegTree RegistrySourceCopy() {
    return *CurrentSource();
}

void ResetRegistrySource() {
    std::lock_guard lock(sourceMutex);
    source.reset();
}

}  // namespace posix

RegistryKey RegistryOpen(std::string_view path, bool /*fullAccess: the source is read-only*/) {
    std::shared_ptr<const posix::RegTree> tree = CurrentSource();
    const posix::RegKeyNode* node = tree->Find(path);
    if (!node) {
        return nullptr;
    }
    return new RegistryKeyObject{std::move(tree), node, {}, false};
}

bool RegistrySubkeyName(RegistryKey key, std::uint32_t index, std::size_t bufferSize,
                        std::string& name) {
    if (!key || index >= key->node->subkeys.size()) {
        return false;
    }
    if (!key->subkeysSorted) {
        key->subkeyOrder = SubkeysInRegistryOrder(*key->node);
        key->subkeysSorted = true;
    }
    const std::string& found = key->subkeyOrder[index]->name;
    if (found.size() + 1 > bufferSize) {
        return false;
    }
    name = found;
    return true;
}

bool RegistryValue(RegistryKey key, std::string_view name, std::size_t bufferSize,
                   std::vector<std::uint8_t>& data) {
    data.clear();
    if (!key) {
        return false;
    }
    const posix::RegValue* value = key->node->FindValue(name);
    if (!value || value->data.size() > bufferSize) {
        return false;
    }
    data = value->data;
    return true;
}

void RegistryClose(RegistryKey key) {
    delete key;
}

}  // namespace plat
