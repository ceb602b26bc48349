// SPDX-License-Identifier: Apache-2.0
#include "devsim/storage.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <fstream>
#include <iterator>
#include <system_error>

#include "devsim/fwimage.h"

namespace devsim {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kDefaultPage =
    "<HTML><HEAD><TITLE>Setup</TITLE></HEAD><BODY>Quick setup</BODY></HTML>\r\n";

// Files being written carry this prefix until they are complete; they are never listed.
constexpr std::string_view kPartialPrefix = ".partial-";

bool SameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

FileInfo InfoOf(const std::string& dir, const std::string& name,
                const std::vector<std::uint8_t>& data) {
    return FileInfo{dir + "/" + name, data.size(), fwimage::Crc32(data)};
}

std::optional<std::vector<std::uint8_t>> ReadHostFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

Storage::Storage(fs::path hostDir) : root_(std::move(hostDir) / "RFA") {
    fs::create_directories(root_ / "DOC");
    fs::create_directories(root_ / "TMP");
    if (!Match(root_ / "DOC", "default.htm", false)) {
        std::ofstream(root_ / "DOC" / "default.htm", std::ios::binary) << kDefaultPage;
    }
}

bool Storage::IsPlainName(std::string_view name) {
    if (name.empty() || name.size() > 255 || name == "." || name == "..")
        return false;
    return std::none_of(name.begin(), name.end(), [](char ch) {
        const auto b = static_cast<unsigned char>(ch);
        return b < 0x20 || b == 0x7F || ch == '/' || ch == '\\';
    });
}

std::optional<std::string> Storage::Match(const fs::path& hostDir, std::string_view name,
                                          bool wantDirectory) const {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(hostDir, ec)) {
        const std::string stored = entry.path().filename().string();
        if (stored.starts_with(kPartialPrefix))
            continue;
        if (SameName(stored, name) && entry.is_directory(ec) == wantDirectory)
            return stored;
    }
    return std::nullopt;
}

fs::path Storage::HostPath(const std::string& dir) const {
    if (dir == kRoot)
        return root_;
    return root_ / dir.substr(std::string_view(kRoot).size() + 1);
}

std::optional<std::string> Storage::ResolveDir(const std::string& cwd,
                                               std::string_view name) const {
    std::string_view rest = name;
    while (rest.size() > 1 && rest.back() == '/') rest.remove_suffix(1);
    if (rest == "." || rest.empty())
        return cwd;
    if (rest == "/" || rest == ".." || SameName(rest, kRoot))
        return std::string(kRoot);
    const std::string rootSlash = std::string(kRoot) + "/";
    if (rest.size() > rootSlash.size() && SameName(rest.substr(0, rootSlash.size()), rootSlash)) {
        rest.remove_prefix(rootSlash.size());
    } else if (rest.front() == '/') {
        rest.remove_prefix(1);
    }
    if (!IsPlainName(rest))
        return std::nullopt;
    if (auto stored = Match(root_, rest, true))
        return rootSlash + *stored;
    return std::nullopt;
}

std::optional<FileInfo> Storage::Find(const std::string& dir, std::string_view name) const {
    if (!IsPlainName(name))
        return std::nullopt;
    auto stored = Match(HostPath(dir), name, false);
    if (!stored)
        return std::nullopt;
    auto data = ReadHostFile(HostPath(dir) / *stored);
    if (!data)
        return std::nullopt;
    return InfoOf(dir, *stored, *data);
}

std::optional<std::vector<std::uint8_t>> Storage::Read(const std::string& dir,
                                                       std::string_view name) const {
    if (!IsPlainName(name))
        return std::nullopt;
    auto stored = Match(HostPath(dir), name, false);
    if (!stored)
        return std::nullopt;
    return ReadHostFile(HostPath(dir) / *stored);
}

std::optional<FileInfo> Storage::Write(const std::string& dir, std::string_view name,
                                       const std::vector<std::uint8_t>& data) {
    if (!IsPlainName(name))
        return std::nullopt;
    const fs::path hostDir = HostPath(dir);
    if (Match(hostDir, name, true))
        return std::nullopt;  // a directory of that name
    const std::string stored = Match(hostDir, name, false).value_or(std::string(name));
    // Written aside and renamed into place, so that a reader never sees half a file.
    static std::atomic<unsigned> serial{0};
    const fs::path temp =
        hostDir / (std::string(kPartialPrefix) + std::to_string(++serial) + "-" + stored);
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data.data()),
                  static_cast<std::streamsize>(data.size()));
        if (!out)
            return std::nullopt;
    }
    std::error_code ec;
    fs::rename(temp, hostDir / stored, ec);
    if (ec) {
        fs::remove(temp, ec);
        return std::nullopt;
    }
    return InfoOf(dir, stored, data);
}

std::optional<FileInfo> Storage::Remove(const std::string& dir, std::string_view name) {
    auto info = Find(dir, name);
    if (!info)
        return std::nullopt;
    std::error_code ec;
    const std::string stored = info->devicePath.substr(dir.size() + 1);
    if (!fs::remove(HostPath(dir) / stored, ec))
        return std::nullopt;
    return info;
}

std::vector<std::string> Storage::List(const std::string& dir) const {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(HostPath(dir), ec)) {
        std::string name = entry.path().filename().string();
        if (name.starts_with(kPartialPrefix))
            continue;
        if (entry.is_directory(ec))
            name += "/";
        names.push_back(std::move(name));
    }
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace devsim
