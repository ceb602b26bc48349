// SPDX-License-Identifier: Apache-2.0
// Writing ARJ archives: stored (method 0) or "fastest" (method 4) members, optionally garbled.
// What it writes is what ARJ 3.10 on a Unix host writes, so ARJ itself extracts it.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "arj/decoder.h"

namespace arj {

// Method 4 compression of `data` (greedy LZ77 over hash chains).
std::vector<std::uint8_t> CompressFastest(std::span<const std::uint8_t> data);

struct WriterOptions {
    std::string archive_name = "files.arj";
    std::string password;       // empty: not garbled
    std::uint32_t created = 0;  // archive times, seconds since 1970
    int method = 4;             // 0 or 4; a file that does not shrink is stored
};

struct MemberInfo {
    std::string name;  // stored as given, '/' separated
    std::uint32_t mtime = 0;
    std::uint16_t permissions = 0644;
};

class ArchiveWriter {
  public:
    // Writes the main header. Throws std::invalid_argument for a method other than 0 or 4.
    ArchiveWriter(Sink& out, WriterOptions options);

    void AddFile(const MemberInfo& info, std::span<const std::uint8_t> data);
    void AddDirectory(const MemberInfo& info);
    // Writes the end-of-archive marker.
    void Finish();

  private:
    void WriteHeader(const std::vector<std::uint8_t>& basic);
    void AddEntry(const MemberInfo& info, std::uint8_t type, std::uint8_t method,
                  std::span<const std::uint8_t> stored, std::uint32_t original_size,
                  std::uint32_t crc);

    Sink& out_;
    WriterOptions options_;
    std::uint32_t count_ = 0;
};

}  // namespace arj
