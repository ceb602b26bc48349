// SPDX-License-Identifier: Apache-2.0
// Helpers for the ARJ unit tests: byte buffers, temporary directories, and an archive builder that
// writes any header field, for archives that our writer (rightly) never produces.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "arj/crc32.h"
#include "arj/decoder.h"

namespace arjtest {

using Bytes = std::vector<std::uint8_t>;

class VectorSink final : public arj::Sink {
  public:
    void Write(std::span<const std::uint8_t> d) override {
        data.insert(data.end(), d.begin(), d.end());
    }
    Bytes data;
};

inline Bytes ToBytes(std::string_view s) {
    return Bytes(s.begin(), s.end());
}

inline Bytes ReadBytes(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::filesystem::path& p, const Bytes& b) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

inline std::filesystem::path Fixture(const std::string& name) {
    const char* root = std::getenv("FLASHMOOR_FIXTURES");
    return std::filesystem::path(root ? root : "tests/fixtures") / "arj" / name;
}

class TempDir {
  public:
    TempDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "arjtest-XXXXXX").string();
        if (!mkdtemp(tmpl.data()))
            ADD_FAILURE() << "mkdtemp failed";
        path_ = tmpl;
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

// Every header field, as an archive builder that does not judge what it writes.
struct RawEntry {
    std::string name = "Firmware/file.bin";
    std::uint8_t first_hdr_size = 46;
    std::uint8_t min_version = 1;
    std::uint8_t host_os = 2;
    std::uint8_t flags = 0;
    std::uint8_t method = 0;
    std::uint8_t file_type = 0;
    std::uint8_t modifier = 0x42;
    std::uint32_t mtime = 1704164645;
    Bytes data;                       // stored bytes (already compressed / garbled)
    std::int64_t original_size = -1;  // -1: data.size()
    std::int64_t crc = -1;            // -1: CRC of data
    std::uint16_t mode = 0x11A4;
    std::uint8_t first_chapter = 0;
};

struct RawMain {
    std::uint8_t flags = 0x10;
    std::uint8_t security_version = 0;
    std::uint8_t encryption_version = 0;
    std::uint8_t last_chapter = 0;
};

inline void Put(Bytes& b, std::size_t at, std::uint32_t v, int n) {
    for (int i = 0; i < n; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

inline void AppendBlock(Bytes& out, Bytes basic, const std::string& name) {
    basic.insert(basic.end(), name.begin(), name.end());
    basic.push_back(0);
    basic.push_back(0);
    Bytes head(4);
    Put(head, 0, 0xEA60, 2);
    Put(head, 2, static_cast<std::uint32_t>(basic.size()), 2);
    out.insert(out.end(), head.begin(), head.end());
    out.insert(out.end(), basic.begin(), basic.end());
    Bytes tail(6, 0);
    Put(tail, 0, arj::Crc32::Of(basic), 4);
    out.insert(out.end(), tail.begin(), tail.end());
}

inline Bytes BuildRaw(const RawMain& m, const std::vector<RawEntry>& entries) {
    Bytes out;
    Bytes main(34, 0);
    main[0] = 34;
    main[1] = 11;
    main[2] = 1;
    main[3] = 2;
    main[4] = m.flags;
    main[5] = m.security_version;
    main[6] = 2;
    main[28] = m.encryption_version;
    main[29] = m.last_chapter;
    AppendBlock(out, main, "test.arj");
    for (const RawEntry& e : entries) {
        Bytes h(std::max<std::size_t>(e.first_hdr_size, 30), 0);
        h[0] = e.first_hdr_size;
        h[1] = 11;
        h[2] = e.min_version;
        h[3] = e.host_os;
        h[4] = e.flags;
        h[5] = e.method;
        h[6] = e.file_type;
        h[7] = e.modifier;
        Put(h, 8, e.mtime, 4);
        Put(h, 12, static_cast<std::uint32_t>(e.data.size()), 4);
        Put(h, 16,
            static_cast<std::uint32_t>(e.original_size < 0 ? e.data.size() : e.original_size), 4);
        Put(h, 20, static_cast<std::uint32_t>(e.crc < 0 ? arj::Crc32::Of(e.data) : e.crc), 4);
        Put(h, 26, e.mode, 2);
        h[28] = e.first_chapter;
        h.resize(e.first_hdr_size);  // a deliberately short header loses its later fields
        AppendBlock(out, h, e.name);
        out.insert(out.end(), e.data.begin(), e.data.end());
    }
    out.insert(out.end(), {0x60, 0xEA, 0, 0});
    return out;
}

}  // namespace arjtest
