// SPDX-License-Identifier: Apache-2.0
#include "arj/writer.h"

#include <stdexcept>

#include "arj/crc32.h"
#include "arj/format.h"

namespace arj {
namespace {

constexpr std::uint8_t kArchiverVersion = 11;  // ARJ 3.10
constexpr std::uint8_t kMainHeaderSize = 34;
constexpr std::uint8_t kLocalHeaderSize = 46;
constexpr std::uint8_t kStandardGarble = 1;

class BitWriter {
  public:
    void Put(std::uint32_t value, int bits) {
        for (int i = bits - 1; i >= 0; --i) {
            acc_ = static_cast<std::uint8_t>(acc_ << 1 | ((value >> i) & 1u));
            if (++count_ == 8) {
                out_.push_back(acc_);
                acc_ = 0;
                count_ = 0;
            }
        }
    }
    std::vector<std::uint8_t> Finish() {
        if (count_ > 0)
            Put(0, 8 - count_);
        return std::move(out_);
    }

  private:
    std::vector<std::uint8_t> out_;
    std::uint8_t acc_ = 0;
    int count_ = 0;
};

// A count of leading ones (at most max_ones, ended by a zero below that) then `base + k` bits.
void PutPrefixed(BitWriter& bw, std::uint32_t k, int max_ones, std::uint32_t value, int base) {
    for (std::uint32_t i = 0; i < k; ++i) bw.Put(1, 1);
    if (static_cast<int>(k) < max_ones)
        bw.Put(0, 1);
    bw.Put(value, base + static_cast<int>(k));
}

void PutU16(std::vector<std::uint8_t>& v, std::size_t at, std::uint32_t x) {
    v[at] = static_cast<std::uint8_t>(x);
    v[at + 1] = static_cast<std::uint8_t>(x >> 8);
}
void PutU32(std::vector<std::uint8_t>& v, std::size_t at, std::uint32_t x) {
    for (int i = 0; i < 4; ++i) v[at + i] = static_cast<std::uint8_t>(x >> (8 * i));
}
void AppendNames(std::vector<std::uint8_t>& v, const std::string& name) {
    v.insert(v.end(), name.begin(), name.end());
    v.push_back(0);  // name
    v.push_back(0);  // empty comment
    if (v.size() > kMaxBasicSize)
        throw std::invalid_argument("member name too long: " + name);
}

}  // namespace

std::vector<std::uint8_t> CompressFastest(std::span<const std::uint8_t> data) {
    constexpr std::size_t kMinMatch = 3;
    constexpr std::size_t kMaxMatch = 256;
    constexpr std::size_t kMaxDistance = 15800;  // what ARJ's own encoder stays within
    constexpr int kHashBits = 15;
    constexpr int kMaxChain = 64;
    const std::size_t n = data.size();
    std::vector<std::int32_t> head(std::size_t{1} << kHashBits, -1);
    std::vector<std::int32_t> prev(n, -1);
    auto hash = [&](std::size_t i) {
        const std::uint32_t v = static_cast<std::uint32_t>(data[i]) << 16 |
                                static_cast<std::uint32_t>(data[i + 1]) << 8 | data[i + 2];
        return (v * 2654435761u) >> (32 - kHashBits);
    };
    auto insert = [&](std::size_t i) {
        if (i + kMinMatch > n)
            return;
        const auto h = hash(i);
        prev[i] = head[h];
        head[h] = static_cast<std::int32_t>(i);
    };

    BitWriter bw;
    std::size_t i = 0;
    while (i < n) {
        std::size_t best_len = 0;
        std::size_t best_dist = 0;
        if (i + kMinMatch <= n) {
            const std::size_t limit = std::min(kMaxMatch, n - i);
            std::int32_t cand = head[hash(i)];
            for (int chain = 0; cand >= 0 && chain < kMaxChain; ++chain) {
                const auto c = static_cast<std::size_t>(cand);
                if (i - c > kMaxDistance)
                    break;
                std::size_t len = 0;
                while (len < limit && data[c + len] == data[i + len]) ++len;
                if (len > best_len) {
                    best_len = len;
                    best_dist = i - c;
                    if (len == limit)
                        break;
                }
                cand = prev[c];
            }
        }
        if (best_len >= kMinMatch) {
            const auto nlen = static_cast<std::uint32_t>(best_len - 2);
            std::uint32_t k = 0;
            while (k < 7 && nlen + 1 >= (2u << k)) ++k;
            PutPrefixed(bw, k, 7, nlen - ((1u << k) - 1), 0);
            const auto x = static_cast<std::uint32_t>(best_dist - 1);
            std::uint32_t m = 0;
            while (m < 4 && x >= 512u * ((2u << m) - 1)) ++m;
            PutPrefixed(bw, m, 4, x - 512u * ((1u << m) - 1), 9);
            for (std::size_t j = 0; j < best_len; ++j) insert(i + j);
            i += best_len;
        } else {
            bw.Put(0, 1);
            bw.Put(data[i], 8);
            insert(i);
            ++i;
        }
    }
    return bw.Finish();
}

ArchiveWriter::ArchiveWriter(Sink& out, WriterOptions options)
    : out_(out), options_(std::move(options)) {
    if (options_.method != 0 && options_.method != 4) {
        throw std::invalid_argument("only methods 0 and 4 can be written");
    }
    const bool garbled = !options_.password.empty();
    std::vector<std::uint8_t> h(kMainHeaderSize, 0);
    h[0] = kMainHeaderSize;
    h[1] = kArchiverVersion;
    h[2] = 1;
    h[3] = host::kUnix;
    h[4] = static_cast<std::uint8_t>(flag::kPathSym | (garbled ? flag::kGarbled : 0));
    h[6] = file_type::kMainHeader;
    PutU32(h, 8, options_.created);
    PutU32(h, 12, options_.created);
    h[28] = garbled ? kStandardGarble : 0;
    AppendNames(h, options_.archive_name);
    WriteHeader(h);
}

void ArchiveWriter::WriteHeader(const std::vector<std::uint8_t>& basic) {
    std::vector<std::uint8_t> block(4);
    PutU16(block, 0, kHeaderId);
    PutU16(block, 2, static_cast<std::uint32_t>(basic.size()));
    block.insert(block.end(), basic.begin(), basic.end());
    block.resize(block.size() + 6, 0);  // header CRC, then no extended headers
    PutU32(block, 4 + basic.size(), Crc32::Of(basic));
    out_.Write(block);
}

void ArchiveWriter::AddEntry(const MemberInfo& info, std::uint8_t type, std::uint8_t method,
                             std::span<const std::uint8_t> stored, std::uint32_t original_size,
                             std::uint32_t crc) {
    const bool garbled = !options_.password.empty();
    // ARJ takes this byte from the clock; any value works, a fixed rule keeps builds repeatable.
    const auto modifier = static_cast<std::uint8_t>(info.mtime * 7u + count_ * 151u + 0x5Au);
    std::vector<std::uint8_t> h(kLocalHeaderSize, 0);
    h[0] = kLocalHeaderSize;
    h[1] = kArchiverVersion;
    h[2] = type == file_type::kDirectory ? 3 : 1;
    h[3] = host::kUnix;
    const bool has_dir = info.name.find('/') != std::string::npos;
    h[4] =
        static_cast<std::uint8_t>((garbled ? flag::kGarbled : 0) | (has_dir ? 0 : flag::kPathSym));
    h[5] = method;
    h[6] = type;
    h[7] = modifier;
    PutU32(h, 8, info.mtime);
    PutU32(h, 12, static_cast<std::uint32_t>(stored.size()));
    PutU32(h, 16, original_size);
    PutU32(h, 20, crc);
    const auto slash = info.name.rfind('/');
    PutU16(h, 24, slash == std::string::npos ? 0 : static_cast<std::uint32_t>(slash + 1));
    const std::uint16_t kind =
        type == file_type::kDirectory ? unix_mode::kDirectory : unix_mode::kRegular;
    PutU16(h, 26, kind | (info.permissions & 0777));
    PutU32(h, 34, info.mtime);  // access time
    PutU32(h, 38, info.mtime);  // "creation" time
    AppendNames(h, info.name);
    WriteHeader(h);
    if (stored.empty())
        return;
    if (!garbled) {
        out_.Write(stored);
        return;
    }
    std::vector<std::uint8_t> data(stored.begin(), stored.end());
    const std::string& pw = options_.password;
    for (std::size_t i = 0; i < data.size(); ++i) {
        data[i] ^=
            static_cast<std::uint8_t>(modifier + static_cast<std::uint8_t>(pw[i % pw.size()]));
    }
    out_.Write(data);
}

void ArchiveWriter::AddFile(const MemberInfo& info, std::span<const std::uint8_t> data) {
    if (data.size() > 0xFFFFFFFFu)
        throw std::invalid_argument("file too large: " + info.name);
    const auto size = static_cast<std::uint32_t>(data.size());
    const std::uint32_t crc = Crc32::Of(data);
    if (options_.method == 4 && !data.empty()) {
        const auto packed = CompressFastest(data);
        if (packed.size() < data.size()) {
            AddEntry(info, file_type::kBinary, 4, packed, size, crc);
            ++count_;
            return;
        }
    }
    AddEntry(info, file_type::kBinary, 0, data, size, crc);
    ++count_;
}

void ArchiveWriter::AddDirectory(const MemberInfo& info) {
    AddEntry(info, file_type::kDirectory, 0, {}, 0, 0);
    ++count_;
}

void ArchiveWriter::Finish() {
    const std::uint8_t end[4] = {0x60, 0xEA, 0, 0};
    out_.Write(end);
}

}  // namespace arj
