// SPDX-License-Identifier: Apache-2.0
// Random-access byte sources for the archive reader: an archive file or a buffer in memory.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

namespace arj {

class Source {
  public:
    virtual ~Source() = default;
    virtual std::uint64_t Size() const = 0;
    // Fills `out` from `offset`; the caller has checked that the range lies inside Size().
    virtual void ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) = 0;
};

class MemorySource final : public Source {
  public:
    explicit MemorySource(std::span<const std::uint8_t> data) : data_(data) {}
    std::uint64_t Size() const override { return data_.size(); }
    void ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) override;

  private:
    std::span<const std::uint8_t> data_;
};

// Reads through C stdio rather than a file stream: a stream would set up the locale machinery,
// which costs the extractor more memory than everything it decodes with.
class FileSource final : public Source {
  public:
    // Throws Error(kIo) when the file cannot be opened.
    explicit FileSource(const std::string& path);
    ~FileSource() override;
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;
    std::uint64_t Size() const override { return size_; }
    void ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) override;

  private:
    std::string path_;
    std::FILE* file_ = nullptr;
    std::uint64_t size_ = 0;
    // Where the next read starts when it follows the last one; kUnknown after a failure. Data is
    // read in order, so a seek (a system call each) is needed only between entries.
    static constexpr std::uint64_t kUnknown = ~std::uint64_t{0};
    std::uint64_t position_ = kUnknown;
};

}  // namespace arj
