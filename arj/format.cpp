// SPDX-License-Identifier: Apache-2.0
#include "arj/format.h"

#include <array>
#include <ctime>
#include <set>

#include "arj/crc32.h"
#include "arj/error.h"

namespace arj {
namespace {

constexpr std::size_t kMinMainHeader = 30;  // old archives; 3.10 writes 34
constexpr std::size_t kMinLocalHeader = 30;
constexpr std::size_t kLocalExtPosition = 34;
constexpr std::size_t kLocalTimes = 46;

std::uint16_t U16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | static_cast<unsigned>(p[1]) << 8);
}
std::uint32_t U32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

std::string At(std::uint64_t offset) {
    return " at offset " + std::to_string(offset);
}

// One header block: the basic header's bytes, and the offset just past its extended headers.
struct Block {
    std::vector<std::uint8_t> basic;  // empty for the end-of-archive marker
    std::uint64_t next = 0;
};

class Reader {
  public:
    explicit Reader(Source& s) : source_(s), size_(s.Size()) {}

    void Read(std::uint64_t offset, std::span<std::uint8_t> out, const char* what) {
        if (offset > size_ || out.size() > size_ - offset) {
            throw Error(ErrorKind::kTruncated,
                        std::string("archive is truncated (") + what + At(offset) + ")");
        }
        source_.ReadAt(offset, out);
    }

    Block ReadBlock(std::uint64_t offset) {
        std::array<std::uint8_t, 4> head{};
        Read(offset, head, "header");
        if (U16(head.data()) != kHeaderId) {
            throw Error(ErrorKind::kCorrupt, "no ARJ header" + At(offset));
        }
        const std::size_t basic_size = U16(head.data() + 2);
        Block b;
        if (basic_size == 0) {
            b.next = offset + 4;
            return b;
        }
        if (basic_size > kMaxBasicSize) {
            throw Error(ErrorKind::kCorrupt, "header too large" + At(offset));
        }
        b.basic.resize(basic_size);
        Read(offset + 4, b.basic, "header");
        std::array<std::uint8_t, 4> crc{};
        Read(offset + 4 + basic_size, crc, "header");
        if (Crc32::Of(b.basic) != U32(crc.data())) {
            throw Error(ErrorKind::kCorrupt, "header CRC error" + At(offset));
        }
        // Extended headers: (size, data, CRC) until a size of 0. None of them matter to us, but
        // their CRCs tell a damaged archive from a good one.
        std::uint64_t pos = offset + 8 + basic_size;
        for (;;) {
            std::array<std::uint8_t, 2> sz{};
            Read(pos, sz, "extended header");
            const std::size_t n = U16(sz.data());
            pos += 2;
            if (n == 0)
                break;
            std::vector<std::uint8_t> ext(n + 4);
            Read(pos, ext, "extended header");
            if (Crc32::Of(std::span(ext).first(n)) != U32(ext.data() + n)) {
                throw Error(ErrorKind::kCorrupt, "extended header CRC error" + At(pos));
            }
            pos += n + 4;
        }
        b.next = pos;
        return b;
    }

  private:
    Source& source_;
    std::uint64_t size_;
};

// Name and comment follow the fixed part, each NUL-terminated inside the basic header.
void ReadNames(const std::vector<std::uint8_t>& basic, std::size_t fixed, std::uint64_t offset,
               std::string& name, std::string& comment) {
    std::size_t pos = fixed;
    std::string* fields[] = {&name, &comment};
    for (std::string* f : fields) {
        std::size_t end = pos;
        while (end < basic.size() && basic[end] != 0) ++end;
        if (end >= basic.size()) {
            throw Error(ErrorKind::kCorrupt, "header name or comment not terminated" + At(offset));
        }
        f->assign(reinterpret_cast<const char*>(basic.data() + pos), end - pos);
        pos = end + 1;
    }
}

MainHeader ParseMain(const Block& b) {
    const auto& h = b.basic;
    if (h.empty())
        throw Error(ErrorKind::kCorrupt, "archive has no main header");
    MainHeader m;
    m.first_hdr_size = h[0];
    if (m.first_hdr_size < kMinMainHeader || m.first_hdr_size > h.size()) {
        throw Error(ErrorKind::kCorrupt, "bad main header size");
    }
    m.version = h[1];
    m.min_version = h[2];
    m.host_os = h[3];
    m.flags = h[4];
    m.security_version = h[5];
    m.file_type = h[6];
    m.created = U32(&h[8]);
    m.modified = U32(&h[12]);
    m.encryption_version = h[28];
    m.last_chapter = h[29];
    if (m.file_type != file_type::kMainHeader) {
        throw Error(ErrorKind::kCorrupt, "first header is not an archive header");
    }
    ReadNames(h, m.first_hdr_size, 0, m.name, m.comment);
    return m;
}

Entry ParseEntry(const Block& b, std::uint64_t offset) {
    const auto& h = b.basic;
    Entry e;
    e.header_offset = offset;
    e.first_hdr_size = h[0];
    if (e.first_hdr_size < kMinLocalHeader || e.first_hdr_size > h.size()) {
        throw Error(ErrorKind::kCorrupt, "bad file header size" + At(offset));
    }
    e.version = h[1];
    e.min_version = h[2];
    e.host_os = h[3];
    e.flags = h[4];
    e.method = h[5];
    e.file_type = h[6];
    e.modifier = h[7];
    e.mtime = U32(&h[8]);
    e.compressed_size = U32(&h[12]);
    e.original_size = U32(&h[16]);
    e.crc = U32(&h[20]);
    e.mode = U16(&h[26]);
    e.first_chapter = h[28];
    e.last_chapter = h[29];
    ReadNames(h, e.first_hdr_size, offset, e.name, e.comment);
    e.data_offset = b.next;
    return e;
}

}  // namespace

std::int64_t DosTimeToUnix(std::uint32_t stamp) {
    std::tm tm{};
    tm.tm_year = static_cast<int>((stamp >> 25) & 0x7F) + 80;
    tm.tm_mon = static_cast<int>((stamp >> 21) & 0x0F) - 1;
    tm.tm_mday = static_cast<int>((stamp >> 16) & 0x1F);
    tm.tm_hour = static_cast<int>((stamp >> 11) & 0x1F);
    tm.tm_min = static_cast<int>((stamp >> 5) & 0x3F);
    tm.tm_sec = static_cast<int>(stamp & 0x1F) * 2;
    tm.tm_isdst = -1;
    const std::time_t t = std::mktime(&tm);
    return t == static_cast<std::time_t>(-1) ? 0 : static_cast<std::int64_t>(t);
}

std::int64_t Entry::UnixMtime() const {
    return unix_host() ? static_cast<std::int64_t>(mtime) : DosTimeToUnix(mtime);
}

int Entry::Permissions() const {
    // Set-id bits are not restored: a package has no business creating set-id programs.
    return unix_host() ? (mode & 01777) : -1;
}

Archive ReadArchive(Source& source) {
    Reader reader(source);
    Archive a;
    Block b = reader.ReadBlock(0);
    a.main = ParseMain(b);
    std::uint64_t pos = b.next;
    for (;;) {
        b = reader.ReadBlock(pos);
        if (b.basic.empty()) {
            a.end_offset = b.next;
            return a;
        }
        Entry e = ParseEntry(b, pos);
        if (e.compressed_size > source.Size() - e.data_offset) {
            throw Error(ErrorKind::kTruncated, "archive is truncated (data of " + e.name + ")");
        }
        pos = e.data_offset + e.compressed_size;
        a.entries.push_back(std::move(e));
    }
}

std::vector<std::string> SplitMemberPath(std::string_view name) {
    auto refuse = [&](const std::string& why) {
        return Error(ErrorKind::kUnsafe, "refusing member \"" + std::string(name) + "\": " + why);
    };
    if (name.empty())
        throw refuse("empty name");
    if (name.front() == '/' || name.front() == '\\')
        throw refuse("absolute path");
    if (name.find(':') != std::string_view::npos)
        throw refuse("drive letter or stream name");
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = name.find_first_of("/\\", start);
        if (end == std::string_view::npos)
            end = name.size();
        const std::string_view part = name.substr(start, end - start);
        if (part == "..")
            throw refuse("\"..\" component");
        if (!part.empty() && part != ".")
            parts.emplace_back(part);
        start = end + 1;
    }
    if (parts.empty())
        throw refuse("names no file");
    return parts;
}

void CheckExtractable(const Archive& archive, bool have_password) {
    const MainHeader& m = archive.main;
    auto unsupported = [](const std::string& why) { return Error(ErrorKind::kUnsupported, why); };
    if (m.flags & flag::kVolume)
        throw unsupported("multi-volume archives are not supported");
    if ((m.flags & flag::kSecured) || m.security_version != 0) {
        throw unsupported("secured (ARJ-SECURITY) archives are not supported");
    }
    if (m.flags & flag::kDualName)
        throw unsupported("dual-name archives are not supported");
    if (m.last_chapter != 0)
        throw unsupported("chapter archives are not supported");

    bool garbled = (m.flags & flag::kGarbled) != 0;
    for (const Entry& e : archive.entries) garbled = garbled || e.garbled();
    if (garbled && m.encryption_version > 1) {
        throw unsupported("encryption version " + std::to_string(m.encryption_version) +
                          " is not supported (only standard garbling)");
    }

    // A member that is written as a file must not also be a directory on the way to another.
    // Only the directories are collected; the files are held against them afterwards.
    std::set<std::string> dirs;
    for (const Entry& e : archive.entries) {
        const std::string who = "member \"" + e.name + "\": ";
        if (e.flags & (flag::kVolume | flag::kExtFile)) {
            throw unsupported(who +
                              "split across volumes; multi-volume archives are not supported");
        }
        if (e.min_version > kMaxExtractVersion) {
            throw unsupported(who + "needs a newer ARJ version to extract");
        }
        if (e.first_chapter != 0 || e.last_chapter != 0 ||
            e.file_type == file_type::kChapterLabel) {
            throw unsupported(who + "chapter archives are not supported");
        }
        if (e.file_type == file_type::kVolumeLabel)
            continue;
        if (e.file_type == file_type::kUnixSpecial) {
            throw unsupported(who + "links and special files are not supported");
        }
        if (!IsExtracted(e)) {
            throw unsupported(who + "unknown file type " + std::to_string(e.file_type));
        }
        const auto parts = SplitMemberPath(e.name);
        std::string path;
        for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
            path += (i ? "/" : "") + parts[i];
            dirs.insert(path);
        }
        path += (parts.size() > 1 ? "/" : "") + parts.back();
        if (e.is_directory()) {
            dirs.insert(path);
            if (e.original_size != 0)
                throw Error(ErrorKind::kCorrupt, who + "directory with data");
            continue;
        }
        if (e.method > 4) {
            throw unsupported(who + (e.method == 8 || e.method == 9
                                         ? std::string("no data stored (hollow entry)")
                                         : "unknown method " + std::to_string(e.method)));
        }
        if (e.method == 0 && e.compressed_size != e.original_size) {
            throw Error(ErrorKind::kCorrupt, who + "stored size does not match");
        }
        if (e.garbled() && !have_password && e.compressed_size != 0) {
            throw unsupported(who + "is password encrypted; give the password with -g");
        }
    }
    // Of several such files, the one first in byte order is named.
    std::string clash;
    for (const Entry& e : archive.entries) {
        if (!e.is_file())
            continue;
        const auto parts = SplitMemberPath(e.name);
        std::string path;
        for (std::size_t i = 0; i < parts.size(); ++i) path += (i ? "/" : "") + parts[i];
        if (dirs.count(path) && (clash.empty() || path < clash))
            clash = std::move(path);
    }
    if (!clash.empty()) {
        throw Error(ErrorKind::kUnsafe, "member \"" + clash + "\" is both a file and a directory");
    }
}

}  // namespace arj
