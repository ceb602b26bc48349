// SPDX-License-Identifier: Apache-2.0
// Windows destination tree, the twin of posix/output_tree.cpp. The directories on the way to the
// one being written into, and to the one a file is moved into, are held open (without delete
// sharing, so they cannot be renamed or replaced meanwhile) and checked through those handles: a
// reparse point (symbolic link, junction) in the way is refused instead of followed. Only that one
// chain is held at a time, however many directories the archive has. Each component is also checked
// for what Windows would silently read differently (win32/names.h).
//
// Where no directory can be opened as a file (the 9x family: only the NT family has directory
// handles), the destination's open fails although it is a directory: the tree then checks each
// directory by its path, through its attributes, every time it is used. It holds nothing there, so
// a directory could be replaced between the check and the use; the 9x family's FAT file systems
// have no links or reparse points, and one that shows the attribute is refused all the same.
// Directories keep the time of their making there: without a handle nothing sets it.
#include "arj/output_tree.h"

#include <windows.h>
// The interface has a member of this name; the A/W variants are called by their own names.
#undef CreateFile

#include <atomic>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "arj/error.h"
#include "arj/win32/names.h"

namespace arj {
namespace {

std::string Join(const MemberPath& path, std::size_t count, char separator = '/') {
    std::string s;
    for (std::size_t i = 0; i < count; ++i) {
        if (i)
            s += separator;
        s += path[i];
    }
    return s;
}

std::string SystemMessage(DWORD err) {
    char* text = nullptr;
    const DWORD n = ::FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, err, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string s = n && text ? std::string(text, n) : std::string();
    if (text)
        ::LocalFree(text);
    while (!s.empty() &&
           (s.back() == '\n' || s.back() == '\r' || s.back() == '.' || s.back() == ' '))
        s.pop_back();
    return (s.empty() ? "error" : s) + " (" + std::to_string(err) + ")";
}

[[noreturn]] void Fail(const std::string& what, DWORD err) {
    throw Error(ErrorKind::kIo, what + ": " + SystemMessage(err));
}

class Handle {
  public:
    explicit Handle(HANDLE h = INVALID_HANDLE_VALUE) : h_(h) {}
    Handle(Handle&& o) noexcept : h_(std::exchange(o.h_, INVALID_HANDLE_VALUE)) {}
    Handle& operator=(Handle&& o) noexcept {
        std::swap(h_, o.h_);
        return *this;
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() { Reset(); }
    HANDLE get() const { return h_; }
    bool valid() const { return h_ != INVALID_HANDLE_VALUE; }
    HANDLE Release() { return std::exchange(h_, INVALID_HANDLE_VALUE); }
    void Reset() {
        if (valid())
            ::CloseHandle(h_);
        h_ = INVALID_HANDLE_VALUE;
    }

  private:
    HANDLE h_;
};

FILETIME UnixToFileTime(std::int64_t seconds) {
    // 100 ns steps since 1601-01-01.
    const auto t = static_cast<std::uint64_t>((seconds + 11644473600LL) * 10000000LL);
    FILETIME ft;
    ft.dwLowDateTime = static_cast<DWORD>(t & 0xffffffffu);
    ft.dwHighDateTime = static_cast<DWORD>(t >> 32);
    return ft;
}

void SetTime(HANDLE h, const FileAttributes& a, const std::string& name) {
    const FILETIME mtime = UnixToFileTime(a.mtime);
    if (!::SetFileTime(h, nullptr, nullptr, &mtime))
        Fail("cannot set the time of " + name, ::GetLastError());
}

// Windows keeps one permission of the POSIX mode: a file nobody may write is read-only.
bool ReadOnly(const FileAttributes& a) {
    return a.permissions >= 0 && (a.permissions & 0222) == 0;
}

void ClearReadOnly(const std::string& file) {
    const DWORD attributes = ::GetFileAttributesA(file.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
        ::SetFileAttributesA(file.c_str(), attributes & ~DWORD{FILE_ATTRIBUTE_READONLY});
}

// The 9x family (95, 98, Me).
bool NineXFamily() {
    OSVERSIONINFOA version{};
    version.dwOSVersionInfoSize = sizeof version;
    return ::GetVersionExA(&version) && version.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS;
}

class Win32Tree;

// Moves the written file to its name, replacing a file of that name; the error, or
// ERROR_SUCCESS. The 9x family exports MoveFileExA but does not implement it (it fails with
// ERROR_CALL_NOT_IMPLEMENTED): there a file in the way is deleted first, and a failure between
// the two steps leaves the new file under its temporary name, which the caller then removes.
DWORD PutInPlace(const std::string& from, const std::string& to) {
    if (::MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING))
        return ERROR_SUCCESS;
    DWORD err = ::GetLastError();
    if (err != ERROR_CALL_NOT_IMPLEMENTED)
        return err;
    if (::MoveFileA(from.c_str(), to.c_str()))
        return ERROR_SUCCESS;
    err = ::GetLastError();
    if (err != ERROR_ALREADY_EXISTS && err != ERROR_FILE_EXISTS)
        return err;
    if (!::DeleteFileA(to.c_str()))
        return ::GetLastError();  // a read-only file: ERROR_ACCESS_DENIED
    return ::MoveFileA(from.c_str(), to.c_str()) ? ERROR_SUCCESS : ::GetLastError();
}

class Win32PendingFile final : public PendingFile {
  public:
    Win32PendingFile(Win32Tree& tree, std::string temp, std::string final_name, std::string display,
                     Handle h)
        : tree_(tree),
          temp_(std::move(temp)),
          final_(std::move(final_name)),
          display_(std::move(display)),
          h_(std::move(h)) {}

    ~Win32PendingFile() override {
        h_.Reset();
        if (!committed_) {
            ClearReadOnly(temp_);
            ::DeleteFileA(temp_.c_str());
        }
    }

    void Write(std::span<const std::uint8_t> data) override {
        const std::uint8_t* p = data.data();
        std::size_t n = data.size();
        while (n > 0) {
            const DWORD chunk = n > (1u << 30) ? (1u << 30) : static_cast<DWORD>(n);
            DWORD written = 0;
            if (!::WriteFile(h_.get(), p, chunk, &written, nullptr))
                Fail("cannot write " + display_, ::GetLastError());
            if (written == 0)
                Fail("cannot write " + display_, ERROR_DISK_FULL);
            p += written;
            n -= written;
        }
    }

    void Close(const FileAttributes& a) override {
        SetTime(h_.get(), a, display_);
        if (!::CloseHandle(h_.Release()))
            Fail("cannot write " + display_, ::GetLastError());
        if (ReadOnly(a) &&
            !::SetFileAttributesA(temp_.c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE))
            Fail("cannot set the attributes of " + display_, ::GetLastError());
    }

    void Commit() override;

  private:
    void Move() {
        DWORD err = PutInPlace(temp_, final_);
        // Existing files are always overwritten, read-only ones too (as on POSIX, where only the
        // directory's permissions matter).
        if (err == ERROR_ACCESS_DENIED) {
            ClearReadOnly(final_);
            err = PutInPlace(temp_, final_);
        }
        if (err != ERROR_SUCCESS)
            Fail("cannot create " + display_, err);
        committed_ = true;
    }

    Win32Tree& tree_;   // outlives its pending files
    std::string temp_;  // full paths
    std::string final_;
    std::string display_;
    Handle h_;
    bool committed_ = false;
};

class Win32Tree final : public OutputTree {
  public:
    // `h` is the destination held open, or no handle where directories cannot be opened.
    Win32Tree(std::string root, Handle h)
        : root_(std::move(root)), held_(h.valid()), root_handle_(std::move(h)) {}

    void CheckPath(const MemberPath& path, bool directory) override {
        for (std::size_t i = 0; i < path.size(); ++i) CheckComponent(path, i);
        // Windows compares names without regard to case: a file whose name differs only in case
        // from another file or a directory would land on it.
        const std::size_t dirs = directory ? path.size() : path.size() - 1;
        for (std::size_t i = 1; i <= dirs; ++i) {
            const std::string name = Join(path, i);
            const std::string folded = Fold(name);
            if (auto f = files_.find(folded); f != files_.end())
                RefuseSameName(path, f->second);
            dirs_seen_.emplace(folded, name);
        }
        if (directory)
            return;
        const std::string name = Join(path, path.size());
        const std::string folded = Fold(name);
        if (auto d = dirs_seen_.find(folded); d != dirs_seen_.end())
            RefuseSameName(path, d->second);
        const auto [f, added] = files_.emplace(folded, name);
        if (!added && f->second != name)
            RefuseSameName(path, f->second);
    }

    void MakeDirectory(const MemberPath& path) override { Directory(path, path.size()); }

    std::unique_ptr<PendingFile> CreateFile(const MemberPath& path) override {
        Directory(path, path.size() - 1);
        CheckComponent(path, path.size() - 1);
        const std::string display = Join(path, path.size());
        const std::string dir = FullPath(path, path.size() - 1);
        static std::atomic<unsigned> counter{0};
        for (int attempt = 0; attempt < 100; ++attempt) {
            const std::string temp = dir + "\\.arj32-" + std::to_string(::GetCurrentProcessId()) +
                                     "-" + std::to_string(counter++) + ".tmp";
            Handle h(::CreateFileA(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                   FILE_ATTRIBUTE_NORMAL | open_reparse_point_, nullptr));
            if (h.valid()) {
                return std::make_unique<Win32PendingFile>(*this, temp, FullPath(path, path.size()),
                                                          display, std::move(h));
            }
            const DWORD err = ::GetLastError();
            if (err != ERROR_FILE_EXISTS && err != ERROR_ALREADY_EXISTS)
                Fail("cannot create " + display, err);
        }
        Fail("cannot create " + display, ERROR_FILE_EXISTS);
    }

    void SetDirectoryAttributes(const MemberPath& path, const FileAttributes& a) override {
        const HANDLE h = Directory(path, path.size());
        if (h != INVALID_HANDLE_VALUE)
            SetTime(h, a, Join(path, path.size()));
    }

    std::optional<std::uint64_t> AvailableBytes() const override {
        ULARGE_INTEGER available{};
        if (!::GetDiskFreeSpaceExA((root_ + "\\").c_str(), &available, nullptr, nullptr))
            return std::nullopt;
        return available.QuadPart;
    }

  private:
    std::string FullPath(const MemberPath& path, std::size_t count) const {
        return count == 0 ? root_ : root_ + "\\" + Join(path, count, '\\');
    }

    static void CheckComponent(const MemberPath& path, std::size_t index) {
        if (auto why = win32::WindowsNameProblem(path[index])) {
            throw Error(ErrorKind::kUnsafe,
                        "refusing member \"" + Join(path, path.size()) + "\": " + *why);
        }
    }

  public:
    // The handle of the first `count` components, created as needed; it and the handles of the
    // directories above it stay open until a call for another directory. Where directories
    // cannot be opened, each one down to it is checked by its path instead, and there is no
    // handle (INVALID_HANDLE_VALUE).
    HANDLE Directory(const MemberPath& path, std::size_t count) {
        if (count == 0)
            return root_handle_.get();
        if (!held_) {
            for (std::size_t i = 1; i <= count; ++i)
                CheckComponentByPath(path, i, created_.insert(Join(path, i)).second);
            return INVALID_HANDLE_VALUE;
        }
        const std::string key = Join(path, count);
        if (!chain_.empty() && key == chain_key_)
            return chain_.back().get();
        chain_.clear();
        chain_key_.clear();
        std::vector<Handle> chain;
        for (std::size_t i = 1; i <= count; ++i) {
            chain.push_back(OpenComponent(path, i, created_.insert(Join(path, i)).second));
        }
        chain_ = std::move(chain);
        chain_key_ = key;
        return chain_.back().get();
    }

  private:
    // Makes the directory of the first `count` components when `create` is set (the first time
    // the extraction meets it); its full path.
    std::string MakeComponent(const MemberPath& path, std::size_t count, bool create) const {
        CheckComponent(path, count - 1);
        const std::string full = FullPath(path, count);
        if (create && !::CreateDirectoryA(full.c_str(), nullptr)) {
            const DWORD err = ::GetLastError();
            if (err != ERROR_ALREADY_EXISTS)
                Fail("cannot create directory " + Join(path, count), err);
        }
        return full;
    }

    // Refuses what is not a plain directory: a link, a junction or a file.
    static void CheckDirectoryAttributes(const MemberPath& path, std::size_t count,
                                         DWORD attributes) {
        const std::string key = Join(path, count);
        if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
            throw Error(ErrorKind::kUnsafe,
                        "refusing to follow the link " + key + " in the destination");
        }
        if (!(attributes & FILE_ATTRIBUTE_DIRECTORY))
            throw Error(ErrorKind::kUnsafe, key + " exists and is not a directory");
    }

    // Opens the directory of the first `count` components (its parent is held open), making it
    // first when `create` is set.
    Handle OpenComponent(const MemberPath& path, std::size_t count, bool create) const {
        const std::string full = MakeComponent(path, count, create);
        Handle h(OpenDirectory(full));
        if (!h.valid())
            Fail("cannot open directory " + Join(path, count), ::GetLastError());
        BY_HANDLE_FILE_INFORMATION info{};
        if (!::GetFileInformationByHandle(h.get(), &info))
            Fail("cannot open directory " + Join(path, count), ::GetLastError());
        CheckDirectoryAttributes(path, count, info.dwFileAttributes);
        return h;
    }

    // The same checks by the path, where directories cannot be opened.
    void CheckComponentByPath(const MemberPath& path, std::size_t count, bool create) const {
        const std::string full = MakeComponent(path, count, create);
        const DWORD attributes = ::GetFileAttributesA(full.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES)
            Fail("cannot open directory " + Join(path, count), ::GetLastError());
        CheckDirectoryAttributes(path, count, attributes);
    }

    static HANDLE OpenDirectory(const std::string& full) {
        return ::CreateFileA(full.c_str(), GENERIC_READ | FILE_WRITE_ATTRIBUTES,
                             FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    }

    [[noreturn]] static void RefuseSameName(const MemberPath& path, const std::string& other) {
        throw Error(ErrorKind::kUnsafe, "refusing member \"" + Join(path, path.size()) +
                                            "\": Windows takes it for \"" + other + "\"");
    }

    // ASCII only: how Windows folds other characters depends on the code page and file system.
    static std::string Fold(std::string s) {
        for (char& c : s) {
            if (c >= 'a' && c <= 'z')
                c = static_cast<char>(c - 'a' + 'A');
        }
        return s;
    }

    std::string root_;
    bool held_;  // the directories are held open (false: checked by their paths)
    Handle root_handle_;
    // The 9x family has no reparse points, and no flag to open one as itself.
    DWORD open_reparse_point_ = NineXFamily() ? 0 : FILE_FLAG_OPEN_REPARSE_POINT;
    std::vector<Handle> chain_;  // the directories down to the one used last
    std::string chain_key_;
    std::set<std::string> created_;  // directories made (or found) by this extraction
    // Case-folded paths of the members checked so far, and the first name seen for each.
    std::map<std::string, std::string> files_;
    std::map<std::string, std::string> dirs_seen_;
};

void Win32PendingFile::Commit() {
    // The directory and those above it stay held while the file gets its name in it.
    MemberPath path;
    for (std::size_t start = 0;;) {
        const std::size_t slash = display_.find('/', start);
        path.push_back(display_.substr(start, slash - start));
        if (slash == std::string::npos)
            break;
        start = slash + 1;
    }
    tree_.Directory(path, path.size() - 1);
    Move();
}

}  // namespace

std::unique_ptr<OutputTree> OpenOutputTree(const std::string& directory) {
    char buffer[MAX_PATH];
    const DWORD n = ::GetFullPathNameA(directory.c_str(), MAX_PATH, buffer, nullptr);
    if (n == 0 || n >= MAX_PATH)
        Fail("cannot open " + directory, n ? ERROR_FILENAME_EXCED_RANGE : ::GetLastError());
    std::string root(buffer, n);
    while (root.size() > 3 && (root.back() == '\\' || root.back() == '/')) root.pop_back();
    // The destination itself may be reached through links; only what lies below it is checked.
    Handle h(::CreateFileA(root.c_str(), FILE_READ_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    DWORD attributes = 0;
    if (h.valid()) {
        BY_HANDLE_FILE_INFORMATION info{};
        if (::GetFileInformationByHandle(h.get(), &info))
            attributes = info.dwFileAttributes;
    } else {
        // A directory that exists but does not open: this system opens no directory as a file
        // (the 9x family), and the tree goes by paths.
        const DWORD err = ::GetLastError();
        attributes = ::GetFileAttributesA(root.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES)
            Fail("cannot open " + directory, err);
    }
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY))
        Fail("cannot open " + directory, ERROR_DIRECTORY);
    if (root.size() == 3 && root.back() == '\\')
        root.pop_back();  // "C:" + "\\" + name
    return std::make_unique<Win32Tree>(std::move(root), std::move(h));
}

}  // namespace arj
