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

FileSource::FileSource(const std::string& path) : path_(path) {
    in_.open(path, std::ios::binary);
    if (!in_)
        throw Error(ErrorKind::kIo, "cannot open " + path);
    in_.seekg(0, std::ios::end);
    const auto end = in_.tellg();
    if (end < 0)
        throw Error(ErrorKind::kIo, "cannot read " + path);
    size_ = static_cast<std::uint64_t>(end);
}

void FileSource::ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) {
    if (offset > size_ || out.size() > size_ - offset) {
        throw Error(ErrorKind::kTruncated, "read past the end of the archive");
    }
    in_.clear();
    in_.seekg(static_cast<std::streamoff>(offset));
    in_.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(out.size()));
    if (!in_ || static_cast<std::size_t>(in_.gcount()) != out.size()) {
        throw Error(ErrorKind::kIo, "cannot read " + path_);
    }
}

}  // namespace arj
