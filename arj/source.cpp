// SPDX-License-Identifier: Apache-2.0
#include "arj/source.h"

#include <cstring>

#include "arj/error.h"

namespace arj {

void MemorySource::ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) {
    if (offset > data_.size() || out.size() > data_.size() - offset) {
        throw Error(ErrorKind::kTruncated, "read past the end of the archive");
    }
    if (!out.empty())
        std::memcpy(out.data(), data_.data() + offset, out.size());
}

namespace {

// 64-bit positions on both platforms (archive offsets are 32-bit sizes added up).
bool SeekTo(std::FILE* f, std::uint64_t offset) {
#ifdef _WIN32
    return _fseeki64(f, static_cast<__int64>(offset), SEEK_SET) == 0;
#else
    return fseeko(f, static_cast<off_t>(offset), SEEK_SET) == 0;
#endif
}

std::int64_t SizeOf(std::FILE* f) {
#ifdef _WIN32
    if (_fseeki64(f, 0, SEEK_END) != 0)
        return -1;
    return _ftelli64(f);
#else
    if (fseeko(f, 0, SEEK_END) != 0)
        return -1;
    return ftello(f);
#endif
}

}  // namespace

FileSource::FileSource(const std::string& path) : path_(path) {
    file_ = std::fopen(path.c_str(), "rb");
    if (!file_)
        throw Error(ErrorKind::kIo, "cannot open " + path);
    const std::int64_t end = SizeOf(file_);
    if (end < 0) {
        std::fclose(file_);
        throw Error(ErrorKind::kIo, "cannot read " + path);
    }
    size_ = static_cast<std::uint64_t>(end);
}

FileSource::~FileSource() {
    std::fclose(file_);
}

void FileSource::ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) {
    if (offset > size_ || out.size() > size_ - offset) {
        throw Error(ErrorKind::kTruncated, "read past the end of the archive");
    }
    if (out.empty())
        return;
    const bool seeked = offset == position_ || SeekTo(file_, offset);
    position_ = kUnknown;
    if (!seeked || std::fread(out.data(), 1, out.size(), file_) != out.size()) {
        throw Error(ErrorKind::kIo, "cannot read " + path_);
    }
    position_ = offset + out.size();
}

}  // namespace arj
