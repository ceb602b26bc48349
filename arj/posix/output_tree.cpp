// POSIX destination tree: every step below the destination goes through directory descriptors
// with O_NOFOLLOW, so an existing symbolic link in the way is refused instead of followed.
#include "arj/output_tree.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <map>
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

// An extraction keeps one of these per file until all are committed, so it holds only what it
// needs: the temporary name is rebuilt from its serial number, the final name is the display
// path's last component.
class PosixPendingFile final : public PendingFile {
  public:
    PosixPendingFile(int dir, unsigned serial, std::string display, Fd fd)
        : dir_(dir), serial_(serial), display_(std::move(display)), fd_(std::move(fd)) {}

    ~PosixPendingFile() override {
        if (!committed_)
            ::unlinkat(dir_, TempName(serial_).text, 0);
    }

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

    void Commit() override {
        const char* final_name = display_.c_str() + (display_.rfind('/') + 1);
        if (::renameat(dir_, TempName(serial_).text, dir_, final_name) != 0) {
            Fail("cannot create " + display_, errno);
        }
        committed_ = true;
    }

  private:
    int dir_;  // owned by the tree, which outlives its pending files
    unsigned serial_;
    std::string display_;  // the member's path, '/'-separated
    Fd fd_;
    bool committed_ = false;
};

class PosixTree final : public OutputTree {
  public:
    explicit PosixTree(Fd root) { dirs_.emplace("", std::move(root)); }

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
                return std::make_unique<PosixPendingFile>(dir, serial, display, Fd(fd));
            }
            if (errno != EEXIST)
                Fail("cannot create " + display, errno);
        }
        Fail("cannot create " + display, EEXIST);
    }

    void SetDirectoryAttributes(const MemberPath& path, const FileAttributes& a) override {
        const int parent = Directory(path, path.size() - 1);
        Fd fd(
            ::openat(parent, path.back().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (fd.get() < 0)
            Fail("cannot open directory " + Join(path, path.size()), errno);
        ApplyAttributes(fd.get(), a, Join(path, path.size()));
    }

  private:
    // The descriptor of the first `count` components, created as needed and kept open.
    int Directory(const MemberPath& path, std::size_t count) {
        const std::string key = Join(path, count);
        if (auto it = dirs_.find(key); it != dirs_.end())
            return it->second.get();
        const int parent = Directory(path, count - 1);
        const char* name = path[count - 1].c_str();
        if (::mkdirat(parent, name, 0777) != 0 && errno != EEXIST) {
            Fail("cannot create directory " + key, errno);
        }
        Fd fd(::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (fd.get() < 0) {
            const int err = errno;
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
        const int raw = fd.get();
        dirs_.emplace(key, std::move(fd));
        return raw;
    }

    std::map<std::string, Fd> dirs_;
};

}  // namespace

std::unique_ptr<OutputTree> OpenOutputTree(const std::string& directory) {
    Fd fd(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0)
        Fail("cannot open " + directory, errno);
    return std::make_unique<PosixTree>(std::move(fd));
}

}  // namespace arj
