// SPDX-License-Identifier: Apache-2.0
#include "arj/extract.h"

#include <algorithm>
#include <ctime>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "arj/decoder.h"
#include "arj/error.h"

namespace arj {
namespace {

class NullSink final : public Sink {
  public:
    void Write(std::span<const std::uint8_t>) override {}
};

std::string_view Password(const std::optional<std::string>& p) {
    return p ? std::string_view(*p) : std::string_view();
}

Error WithName(const Entry& e, const Error& err) {
    return Error(err.kind(), e.name + ": " + err.what() +
                                 (e.garbled() && err.kind() == ErrorKind::kBadData
                                      ? " (wrong password or corrupt data)"
                                      : ""));
}

// Writes the pieces in order; names are raw bytes and may hold anything but NUL.
void Print(std::FILE* out, std::initializer_list<std::string_view> pieces) {
    for (std::string_view p : pieces) std::fwrite(p.data(), 1, p.size(), out);
}

// The number right-aligned in `width` columns.
std::string Right(std::uint64_t n, std::size_t width) {
    std::string s = std::to_string(n);
    if (s.size() < width)
        s.insert(0, width - s.size(), ' ');
    return s;
}

bool HavePassword(const std::optional<std::string>& p) {
    return p && !p->empty();
}

// Passes the decoded bytes on and keeps them to what the headers promised: the entry's own size,
// and the bound on the whole archive. The decoder stops at the entry's size already; this holds
// whatever the decoder does.
class BoundedSink final : public Sink {
  public:
    BoundedSink(Sink& out, const Entry& entry, std::uint64_t& total, std::uint64_t bound)
        : out_(out), entry_(entry), total_(total), bound_(bound) {}
    void Write(std::span<const std::uint8_t> data) override {
        written_ += data.size();
        total_ += data.size();
        if (written_ > entry_.original_size)
            throw Error(ErrorKind::kBadData, "data longer than its stated size");
        if (total_ > bound_) {
            throw Error(ErrorKind::kUnsupported,
                        "the archive unpacks to more than " + std::to_string(bound_) + " bytes");
        }
        out_.Write(data);
    }

  private:
    Sink& out_;
    const Entry& entry_;
    std::uint64_t written_ = 0;
    std::uint64_t& total_;
    std::uint64_t bound_;
};

// The most this archive may unpack to here: the options' bound, or the destination's free space
// when that is less. Refuses an archive whose files' stated sizes exceed it.
std::uint64_t CheckUnpackedSize(const Archive& archive, const OutputTree& tree,
                                const ExtractOptions& options) {
    std::uint64_t total = 0;
    for (const Entry& e : archive.entries) {
        if (e.is_file())
            total += e.original_size;
    }
    std::uint64_t bound = options.max_unpacked_bytes;
    if (total > bound) {
        throw Error(ErrorKind::kUnsupported, "the archive unpacks to " + std::to_string(total) +
                                                 " bytes, more than the " + std::to_string(bound) +
                                                 " bytes an extraction may write");
    }
    if (const auto available = tree.AvailableBytes(); available && *available < bound) {
        bound = *available;
        if (total > bound) {
            throw Error(ErrorKind::kIo, "the archive unpacks to " + std::to_string(total) +
                                            " bytes, more than the " + std::to_string(bound) +
                                            " bytes free in the destination");
        }
    }
    return bound;
}

}  // namespace

ExtractResult ExtractArchive(Source& source, OutputTree& tree, const ExtractOptions& options) {
    const Archive archive = ReadArchive(source);
    CheckExtractable(archive, HavePassword(options.password));

    for (const Entry& e : archive.entries) {
        if (IsExtracted(e))
            tree.CheckPath(SplitMemberPath(e.name), e.is_directory());
    }
    const std::uint64_t bound = CheckUnpackedSize(archive, tree, options);
    std::uint64_t written = 0;

    ExtractResult result;
    std::vector<std::unique_ptr<PendingFile>> pending;
    std::vector<std::pair<MemberPath, FileAttributes>> directories;
    for (const Entry& e : archive.entries) {
        if (!IsExtracted(e))
            continue;
        const MemberPath path = SplitMemberPath(e.name);
        const FileAttributes attributes{e.Permissions(), e.UnixMtime()};
        if (e.is_directory()) {
            tree.MakeDirectory(path);
            directories.emplace_back(path, attributes);
            ++result.directories;
            continue;
        }
        auto file = tree.CreateFile(path);
        try {
            BoundedSink bounded(*file, e, written, bound);
            DecodeEntry(source, e, Password(options.password), bounded);
        } catch (const Error& err) {
            throw WithName(e, err);
        }
        file->Close(attributes);
        pending.push_back(std::move(file));
        if (options.progress)
            Print(options.progress, {"Extracting ", e.name, "\n"});
        ++result.files;
    }
    for (auto& file : pending) file->Commit();
    std::stable_sort(directories.begin(), directories.end(),
                     [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
    for (const auto& [path, attributes] : directories)
        tree.SetDirectoryAttributes(path, attributes);
    return result;
}

ExtractResult TestArchive(Source& source, const std::optional<std::string>& password) {
    const Archive archive = ReadArchive(source);
    CheckExtractable(archive, HavePassword(password));
    ExtractResult result;
    NullSink sink;
    for (const Entry& e : archive.entries) {
        if (e.is_directory())
            ++result.directories;
        if (!e.is_file())
            continue;
        try {
            DecodeEntry(source, e, Password(password), sink);
        } catch (const Error& err) {
            throw WithName(e, err);
        }
        ++result.files;
    }
    return result;
}

void ListArchive(const Archive& archive, std::FILE* out) {
    Print(out, {"Archive ", archive.main.name, "\n"});
    Print(out, {"    Original  Compressed Method G Modified            Name\n"});
    std::uint64_t original = 0;
    std::uint64_t compressed = 0;
    for (const Entry& e : archive.entries) {
        const std::time_t t = static_cast<std::time_t>(e.UnixMtime());
        std::tm tm{};
        const std::tm* utc = std::gmtime(&t);
        if (utc)
            tm = *utc;
        char when[32];
        std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &tm);
        const char* kind = e.is_directory() ? "dir" : e.is_file() ? "" : "other";
        Print(out, {Right(e.original_size, 12), Right(e.compressed_size, 12), Right(e.method, 7),
                    e.garbled() ? " + " : "   ", when, " ", e.name, e.is_directory() ? "/" : "",
                    *kind ? " (" : "", kind, *kind ? ")" : "", "\n"});
        original += e.original_size;
        compressed += e.compressed_size;
    }
    Print(out, {Right(original, 12), Right(compressed, 12), "  ",
                std::to_string(archive.entries.size()), " member(s)\n"});
}

int ExitCodeFor(ErrorKind kind) {
    return kind == ErrorKind::kBadData ? 3 : 2;
}

}  // namespace arj
