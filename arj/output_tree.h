// SPDX-License-Identifier: Apache-2.0
// Where extraction writes: a destination directory below which nothing is ever reached through a
// symbolic link. Files are written under temporary names beside their final ones and only get
// their final names once complete, so a failed extraction never leaves a partial file behind
// under a real name. The backend is the platform's (posix/ or win32/output_tree.cpp).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "arj/decoder.h"

namespace arj {

using MemberPath = std::vector<std::string>;

struct FileAttributes {
    int permissions = -1;    // -1: leave the platform's default
    std::int64_t mtime = 0;  // seconds since 1970
};

// A file being written. Destroying it before Commit() removes the temporary file.
class PendingFile : public Sink {
  public:
    // Flushes and closes the data, and applies the attributes; the file keeps its temporary name.
    virtual void Close(const FileAttributes& attributes) = 0;
    // Gives the closed file its final name, replacing a file (or a link itself) of that name.
    virtual void Commit() = 0;
};

class OutputTree {
  public:
    virtual ~OutputTree() = default;
    // Called for every member (a directory or a file) before anything is written: refuses
    // (Error(kUnsafe)) a path that this destination would not store under exactly that name. The
    // archive reader's checks already hold for `path`; a platform adds its own.
    virtual void CheckPath(const MemberPath& path, bool directory) {
        (void)path;
        (void)directory;
    }
    // Creates the directory and its missing parents.
    virtual void MakeDirectory(const MemberPath& path) = 0;
    // Creates missing parent directories and a temporary file beside the final name.
    virtual std::unique_ptr<PendingFile> CreateFile(const MemberPath& path) = 0;
    // Applies attributes to an existing directory.
    virtual void SetDirectoryAttributes(const MemberPath& path, const FileAttributes& a) = 0;
    // The bytes that may still be written below the destination; empty when unknown.
    virtual std::optional<std::uint64_t> AvailableBytes() const = 0;
};

// Opens `directory` (it must exist) as a destination. Throws Error(kIo).
std::unique_ptr<OutputTree> OpenOutputTree(const std::string& directory);

}  // namespace arj
