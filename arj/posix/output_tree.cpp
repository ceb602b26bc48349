// SPDX-License-Identifier: Apache-2.0
// POSIX destination tree: every step below the destination goes through directory descriptors
// with O_NOFOLLOW, so an existing symbolic link in the way is refused instead of followed.
#include "arj/output_tree.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <set>
#include <string_view>
#include <utility>

#include "arj/error.h"

namespace arj {
namespace {

std::string Join(const MemberPath& path, std::size_t count) {
    std::string s;
    for (std::size_t i = 0; i < count; ++i) s += (i ? "/" : "") + path[i];
    return s;
}

[[noreturn]] void Fail(const std::string& what, int err) {
    throw Error(ErrorKind::kIo, what + ": " + std::strerror(err));
}

class Fd {
  public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    Fd(Fd&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
    Fd& operator=(Fd&& o) noexcept {
        std::swap(fd_, o.fd_);
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { Reset(); }
    int get() const { return fd_; }
    int Release() { return std::exchange(fd_, -1); }
    void Reset() {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

  private:
    int fd_;
};

void ApplyAttributes(int fd, const FileAttributes& a, const std::string& name) {
    if (a.permissions >= 0 && ::fchmod(fd, static_cast<mode_t>(a.permissions)) != 0) {
        Fail("cannot set the mode of " + name, errno);
    }
    const struct timespec times[2] = {{0, UTIME_NOW}, {static_cast<time_t>(a.mtime), 0}};
    if (::futimens(fd, times) != 0)
        Fail("cannot set the time of " + name, errno);
}

// The temporary name of a file being written: unique to this process and its serial number.
// (Built with to_chars: printf would bring in the C library's locale and formatting code, some
// hundred kilobytes of resident memory in this static program.)
struct TempName {
    explicit TempName(unsigned serial) {
        char* p = text;
        auto put = [&p](std::string_view s) { p = std::copy(s.begin(), s.end(), p); };
        put(".arj32-");
        p = std::to_chars(p, text + sizeof text, static_cast<long>(::getpid())).ptr;
        put("-");
        p = std::to_chars(p, text + sizeof text, serial).ptr;
        put(".tmp");
        *p = '\0';
    }
    char text[48];
};

class PosixTree;

// An extraction keeps one of these per file until all are committed, so it holds only what it
// needs: no descriptor once its data is closed, the temporary name rebuilt from its serial
// number, the directory found again from the display path.
class PosixPendingFile final : public PendingFile {
  public:
    PosixPendingFile(PosixTree& tree, unsigned serial, std::string display, Fd fd)
        : tree_(tree), serial_(serial), display_(std::move(display)), fd_(std::move(fd)) {}
    ~PosixPendingFile() override;

    void Write(std::span<const std::uint8_t> data) override {
        const std::uint8_t* p = data.data();
        std::size_t n = data.size();
        while (n > 0) {
            const ssize_t w = ::write(fd_.get(), p, n);
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0)
                Fail("cannot write " + display_, w < 0 ? errno : ENOSPC);
            p += w;
            n -= static_cast<std::size_t>(w);
        }
    }

    void Close(const FileAttributes& a) override {
        ApplyAttributes(fd_.get(), a, display_);
        if (::close(fd_.Release()) != 0)
            Fail("cannot write " + display_, errno);
    }

    void Commit() override;

  private:
    MemberPath Path() const {
        MemberPath path;
        for (std::size_t start = 0;;) {
            const std::size_t slash = display_.find('/', start);
            path.push_back(display_.substr(start, slash - start));
            if (slash == std::string::npos)
                return path;
            start = slash + 1;
        }
    }

    PosixTree& tree_;  // outlives its pending files
    unsigned serial_;
    std::string display_;  // the member's path, '/'-separated
    Fd fd_;
    bool committed_ = false;
};

// The tree keeps a descriptor of the destination and of the one directory it used last: an
// archive may hold more directories than a process may have descriptors. Every other directory
// is reached again from the destination, one component at a time, never through a link.
class PosixTree final : public OutputTree {
  public:
    explicit PosixTree(Fd root) : root_(std::move(root)) {}

    void MakeDirectory(const MemberPath& path) override { Directory(path, path.size()); }

    std::unique_ptr<PendingFile> CreateFile(const MemberPath& path) override {
        const int dir = Directory(path, path.size() - 1);
        const std::string display = Join(path, path.size());
        static std::atomic<unsigned> counter{0};
        for (int attempt = 0; attempt < 100; ++attempt) {
            const unsigned serial = counter++;
            const int fd = ::openat(dir, TempName(serial).text,
                                    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
            if (fd >= 0) {
                return std::make_unique<PosixPendingFile>(*this, serial, display, Fd(fd));
            }
            if (errno != EEXIST)
                Fail("cannot create " + display, errno);
        }
        Fail("cannot create " + display, EEXIST);
    }

    void SetDirectoryAttributes(const MemberPath& path, const FileAttributes& a) override {
        ApplyAttributes(Directory(path, path.size()), a, Join(path, path.size()));
    }

    std::optional<std::uint64_t> AvailableBytes() const override {
        struct statvfs st {};
        if (::fstatvfs(root_.get(), &st) != 0)
            return std::nullopt;
        return static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize;
    }

    // The descriptor of the first `count` components, created as needed. It stays valid until
    // the next call.
    int Directory(const MemberPath& path, std::size_t count) {
        return Walk(path, count, [&](int parent, std::size_t i) {
            return OpenComponent(parent, path, i + 1, created_.insert(Join(path, i + 1)).second);
        });
    }

    // The same without creating anything or throwing, for a clean-up: -1 when it is not there.
    int ExistingDirectory(const MemberPath& path, std::size_t count) noexcept {
        try {
            return Walk(path, count, [&](int parent, std::size_t i) {
                return Fd(::openat(parent, path[i].c_str(),
                                   O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            });
        } catch (...) {
            return -1;
        }
    }

  private:
    // Reaches the first `count` components one at a time from the destination, each opened by
    // `open(parent, index)`, and keeps the last one for the next call: -1 when a step fails.
    template <typename OpenStep>
    int Walk(const MemberPath& path, std::size_t count, OpenStep open) {
        if (count == 0)
            return root_.get();
        const std::string key = Join(path, count);
        if (last_.get() >= 0 && key == last_key_)
            return last_.get();
        last_.Reset();
        Fd current;
        for (std::size_t i = 0; i < count; ++i) {
            current = open(i == 0 ? root_.get() : current.get(), i);
            if (current.get() < 0)
                return -1;
        }
        last_ = std::move(current);
        last_key_ = key;
        return last_.get();
    }

    // Opens the directory of the first `count` components inside `parent`, making it first when
    // `create` is set (the first time the extraction meets it).
    static Fd OpenComponent(int parent, const MemberPath& path, std::size_t count, bool create) {
        const char* name = path[count - 1].c_str();
        if (create && ::mkdirat(parent, name, 0777) != 0 && errno != EEXIST) {
            Fail("cannot create directory " + Join(path, count), errno);
        }
        Fd fd(::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (fd.get() < 0) {
            const int err = errno;
            const std::string key = Join(path, count);
            struct stat st {};
            if (::fstatat(parent, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
                throw Error(ErrorKind::kUnsafe,
                            "refusing to follow the symbolic link " + key + " in the destination");
            }
            if (err == ENOTDIR) {
                throw Error(ErrorKind::kUnsafe, key + " exists and is not a directory");
            }
            Fail("cannot open directory " + key, err);
        }
        return fd;
    }

    Fd root_;
    Fd last_;
    std::string last_key_;
    std::set<std::string> created_;  // directories made (or found) by this extraction
};

PosixPendingFile::~PosixPendingFile() {
    if (committed_)
        return;
    fd_.Reset();
    const MemberPath path = Path();
    const int dir = tree_.ExistingDirectory(path, path.size() - 1);
    if (dir >= 0)
        ::unlinkat(dir, TempName(serial_).text, 0);
}

void PosixPendingFile::Commit() {
    const MemberPath path = Path();
    const int dir = tree_.Directory(path, path.size() - 1);
    if (::renameat(dir, TempName(serial_).text, dir, path.back().c_str()) != 0) {
        Fail("cannot create " + display_, errno);
    }
    committed_ = true;
}

}  // namespace

std::unique_ptr<OutputTree> OpenOutputTree(const std::string& directory) {
    Fd fd(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0)
        Fail("cannot open " + directory, errno);
    return std::make_unique<PosixTree>(std::move(fd));
}

}  // namespace arj
