// SPDX-License-Identifier: Apache-2.0
// The device's flash file system: a flat tree under /RFA whose names match without regard to
// letter case, kept in a host directory of its own (<dir>/RFA, <dir>/RFA/DOC, <dir>/RFA/TMP).
//
// Device directories are "/RFA" and its direct sub-directories; a relative directory name always
// means a sub-directory of /RFA, wherever the session stands. File names are plain names: no
// separators, no "." or "..", no control characters, so nothing is ever written outside the tree.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace devsim {

struct FileInfo {
    std::string devicePath;  // "/RFA/DOC/default.htm", with the name as stored
    std::uint64_t size = 0;
    std::uint32_t crc32 = 0;
};

class Storage {
  public:
    static constexpr const char* kRoot = "/RFA";

    // Makes the tree when it is missing; a DOC/default.htm is put in place on first use.
    explicit Storage(std::filesystem::path hostDir);

    // The device directory that a CWD argument names, seen from the directory `cwd`, or
    // nullopt when there is none.
    std::optional<std::string> ResolveDir(const std::string& cwd, std::string_view name) const;

    static bool IsPlainName(std::string_view name);

    // The stored file of that name (letter case ignored) in a device directory.
    std::optional<FileInfo> Find(const std::string& dir, std::string_view name) const;
    std::optional<std::vector<std::uint8_t>> Read(const std::string& dir,
                                                  std::string_view name) const;
    // Stores the bytes; an existing file of the same name (letter case ignored) is replaced and
    // keeps its stored spelling. Nullopt when the name is not plain or the write failed.
    std::optional<FileInfo> Write(const std::string& dir, std::string_view name,
                                  const std::vector<std::uint8_t>& data);
    std::optional<FileInfo> Remove(const std::string& dir, std::string_view name);

    // Names in a device directory; sub-directories end in "/".
    std::vector<std::string> List(const std::string& dir) const;

    std::filesystem::path HostPath(const std::string& dir) const;

  private:
    std::optional<std::string> Match(const std::filesystem::path& hostDir, std::string_view name,
                                     bool wantDirectory) const;

    std::filesystem::path root_;  // host path of /RFA
};

}  // namespace devsim
