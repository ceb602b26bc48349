// SPDX-License-Identifier: Apache-2.0
// ARJ archive headers: the main header, one local header per entry, and the checks that decide
// whether an archive is one we can extract faithfully and safely.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "arj/source.h"

namespace arj {

inline constexpr std::uint16_t kHeaderId = 0xEA60;
inline constexpr std::size_t kMaxBasicSize = 2600;
inline constexpr std::uint8_t kMaxExtractVersion = 11;

namespace host {
inline constexpr std::uint8_t kMsdos = 0;
inline constexpr std::uint8_t kUnix = 2;
inline constexpr std::uint8_t kNext = 8;
}  // namespace host

namespace flag {
inline constexpr std::uint8_t kGarbled = 0x01;
inline constexpr std::uint8_t kVolume = 0x04;   // continues in the next volume
inline constexpr std::uint8_t kExtFile = 0x08;  // local: continued from the previous volume
inline constexpr std::uint8_t kPathSym = 0x10;
inline constexpr std::uint8_t kSecured = 0x40;   // main header only
inline constexpr std::uint8_t kDualName = 0x80;  // main header only
}  // namespace flag

namespace file_type {
inline constexpr std::uint8_t kBinary = 0;
inline constexpr std::uint8_t kText = 1;
inline constexpr std::uint8_t kMainHeader = 2;
inline constexpr std::uint8_t kDirectory = 3;
inline constexpr std::uint8_t kVolumeLabel = 4;
inline constexpr std::uint8_t kChapterLabel = 5;
inline constexpr std::uint8_t kUnixSpecial = 6;
}  // namespace file_type

// ARJ's own type bits above the permission bits of a Unix-host mode word.
namespace unix_mode {
inline constexpr std::uint16_t kRegular = 0x1000;
inline constexpr std::uint16_t kDirectory = 0x2000;
}  // namespace unix_mode

struct MainHeader {
    std::uint8_t first_hdr_size = 0;
    std::uint8_t version = 0;
    std::uint8_t min_version = 0;
    std::uint8_t host_os = 0;
    std::uint8_t flags = 0;
    std::uint8_t security_version = 0;
    std::uint8_t file_type = 0;
    std::uint32_t created = 0;
    std::uint32_t modified = 0;
    std::uint8_t encryption_version = 0;
    std::uint8_t last_chapter = 0;
    std::string name;
    std::string comment;
};

struct Entry {
    std::uint64_t header_offset = 0;
    std::uint8_t first_hdr_size = 0;
    std::uint8_t version = 0;
    std::uint8_t min_version = 0;
    std::uint8_t host_os = 0;
    std::uint8_t flags = 0;
    std::uint8_t method = 0;
    std::uint8_t file_type = 0;
    std::uint8_t modifier = 0;  // the per-entry byte that garbling adds to the password
    std::uint32_t mtime = 0;    // raw: Unix seconds or a packed DOS stamp, by host_os
    std::uint32_t compressed_size = 0;
    std::uint32_t original_size = 0;
    std::uint32_t crc = 0;
    std::uint16_t mode = 0;  // raw: Unix mode word or DOS attributes, by host_os
    std::uint8_t first_chapter = 0;
    std::uint8_t last_chapter = 0;
    std::string name;  // raw bytes as stored
    std::string comment;
    std::uint64_t data_offset = 0;

    bool garbled() const { return (flags & flag::kGarbled) != 0; }
    bool unix_host() const { return host_os == host::kUnix || host_os == host::kNext; }
    bool is_directory() const { return file_type == file_type::kDirectory; }
    bool is_file() const {
        return file_type == file_type::kBinary || file_type == file_type::kText;
    }
    // Modification time as seconds since 1970 (DOS stamps are local time).
    std::int64_t UnixMtime() const;
    // Permission bits to restore, or -1 when the host's attributes carry none.
    int Permissions() const;
};

struct Archive {
    MainHeader main;
    std::vector<Entry> entries;
    std::uint64_t end_offset = 0;  // just past the end marker; anything after it is ignored
};

// Parses every header of the archive and checks that each entry's data lies inside it. Throws
// Error(kCorrupt / kTruncated) for archives whose structure does not hold.
Archive ReadArchive(Source& source);

// Splits a member name into the path components to create, accepting '/' and '\' as separators
// and dropping "." and empty components. Throws Error(kUnsafe) for names that are absolute,
// carry a drive letter or stream name (':'), contain "..", or name nothing.
std::vector<std::string> SplitMemberPath(std::string_view name);

// Refuses (Error kUnsupported / kUnsafe) archives that we cannot extract exactly: volumes,
// chapters, security envelopes, encryption other than standard garbling, links and special files,
// hollow or unknown methods, unsafe names, and garbled data when no password was given.
void CheckExtractable(const Archive& archive, bool have_password);

// Whether the entry is written out by extraction (files and directories; labels are skipped).
inline bool IsExtracted(const Entry& e) {
    return e.is_file() || e.is_directory();
}

std::int64_t DosTimeToUnix(std::uint32_t stamp);

}  // namespace arj
