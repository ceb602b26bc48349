// SPDX-License-Identifier: Apache-2.0
// Kernel services on POSIX (Linux, glibc).
//
// Files follow the Windows sharing rules the tool relies on, emulated with flock(2) locks: a file
// created "shared with nobody" holds an exclusive lock, a file open for reading a shared one, and
// RemoveFile refuses a file that anyone holds locked, as DeleteFile refuses an open file. Every
// descriptor is close-on-exec, so started programs never inherit a lock.
#include "platform/system.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <clocale>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <new>
#include <set>
#include <system_error>
#include <thread>

#include "platform/posix/command_line.h"
#include "platform/posix/processes.h"
#include "platform/posix/settings.h"
#include "platform/ui.h"

extern char** environ;

namespace plat {

const char kPathSeparator = '/';

namespace {
// The descriptor through which a started program receives its secret word.
constexpr int kSecretDescriptor = 3;
}  // namespace

struct FileObject {
    int fd = -1;
};

namespace {

bool WriteAll(int fd, const void* data, std::size_t length) {
    const char* p = static_cast<const char*>(data);
    while (length > 0) {
        ssize_t written = ::write(fd, p, length);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        p += written;
        length -= static_cast<std::size_t>(written);
    }
    return true;
}

// Creates a directory and its missing parents, for the user only.
void MakeDirectories(const std::string& path) {
    for (std::size_t pos = 1; pos <= path.size(); ++pos) {
        if (pos == path.size() || path[pos] == '/') {
            ::mkdir(path.substr(0, pos).c_str(), 0700);
        }
    }
}

// Where c:\ lies when the launcher names no directory: the user's state directory.
std::string DefaultDriveRoot() {
    constexpr std::string_view kBelowState = "/flashmoor/drive_c";
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state && state[0] == '/') {
        return std::string(state).append(kBelowState);
    }
    const char* home = std::getenv("HOME");
    if (!(home && home[0] == '/')) {
        const passwd* user = ::getpwuid(::getuid());
        home = user && user->pw_dir ? user->pw_dir : ".";
    }
    return std::string(home).append("/.local/state").append(kBelowState);
}

bool IsExecutableFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

bool HasExtension(std::string_view program) {
    std::size_t slash = program.rfind('/');
    std::string_view base = slash == std::string_view::npos ? program : program.substr(slash + 1);
    return base.find('.') != std::string_view::npos;
}

// The file a program word names, found as the process creation of Windows finds it: a path as it
// is (relative to the current directory), a bare name in the search path followed by the system's
// own command directories (where Windows would look in its system directory); either also with
// ".exe" appended when the name has no extension. Empty when nothing is found.
std::string FindProgram(const std::string& word) {
    std::vector<std::string> names{word};
    if (!HasExtension(word)) {
        names.push_back(word + ".exe");
    }
    if (word.find('/') != std::string::npos) {
        std::string prefix;
        if (word.front() != '/') {
            prefix = WorkingDirectory() + "/";  // the child changes directory before it starts
        }
        for (const std::string& name : names) {
            if (IsExecutableFile(prefix + name)) {
                return prefix + name;
            }
        }
        return {};
    }
    const char* pathVariable = std::getenv("PATH");
    std::string search = pathVariable ? pathVariable : "/usr/local/bin:/usr/bin:/bin";
    search += ":/usr/local/sbin:/usr/sbin:/sbin";
    std::string_view rest = search;
    while (!rest.empty()) {
        std::size_t colon = rest.find(':');
        std::string_view dir = rest.substr(0, colon);
        rest = colon == std::string_view::npos ? std::string_view{} : rest.substr(colon + 1);
        if (dir.empty() || dir.front() != '/') {
            continue;  // never the current directory implicitly
        }
        for (const std::string& name : names) {
            std::string candidate = std::string(dir) + "/" + name;
            if (IsExecutableFile(candidate)) {
                return candidate;
            }
        }
    }
    return {};
}

// Splits a command line into the program's file and its words (the first word as written).
// Empty when no program is found.
std::string ResolveCommandLine(std::string_view commandLine, std::vector<std::string>& words) {
    words = SplitCommandLine(commandLine);
    if (words.empty()) {
        return {};
    }
    std::string program = FindProgram(words.front());
    if (program.empty()) {
        // An unquoted program path may contain blanks ("/opt/my tools/arj32 x ..."): as on
        // Windows, ever longer prefixes of the line are tried as the program, the shortest
        // first, and the rest is split as the arguments.
        std::string_view line = commandLine;
        line.remove_prefix(line.find_first_not_of(" \t"));
        std::size_t end = line.front() == '"' ? std::string_view::npos : line.find_first_of(" \t");
        while (end != std::string_view::npos) {
            std::size_t nextStart = line.find_first_not_of(" \t", end);
            if (nextStart == std::string_view::npos) {
                break;
            }
            std::size_t nextEnd = line.find_first_of(" \t", nextStart);
            std::string candidate(line.substr(0, nextEnd));
            if (candidate.find('"') != std::string::npos) {
                break;
            }
            program = FindProgram(candidate);
            if (!program.empty()) {
                std::string_view rest =
                    nextEnd == std::string_view::npos ? std::string_view{} : line.substr(nextEnd);
                words = SplitCommandLine(std::string("p").append(rest));
                words.front() = candidate;
                break;
            }
            end = nextEnd;
        }
    }
    return program;
}

// The started processes that have not been reaped. A pid leaves the set before it is reaped,
// under the lock, so a signal sent under the lock never reaches a process that reused the pid.
struct StartedProcesses {
    std::mutex mutex;
    std::condition_variable ended;
    std::set<pid_t> running;
};

// Never destroyed: a waiting thread may outlive the program's static objects.
StartedProcesses& Started() {
    static auto* started = new StartedProcesses;
    return *started;
}

struct EndObserver {
    std::mutex mutex;
    std::function<void(const std::string&, unsigned)> observer;
};

// Never destroyed, for the same reason.
EndObserver& Observer() {
    static auto* observer = new EndObserver;
    return *observer;
}

void ReportEnd(const std::string& commandLine, unsigned code) {
    std::lock_guard lock(Observer().mutex);
    if (Observer().observer)
        Observer().observer(commandLine, code);
}

// Waits for the child, so it leaves no zombie, and reports its exit code. A child ended by a
// signal reports 128 plus the signal number; an exit code that cannot be learnt, 0xFFFFFFFF.
void AwaitChild(pid_t pid, ProcessExitNotice notice, std::string commandLine) {
    siginfo_t info{};
    int waited = 0;
    while ((waited = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT)) < 0 &&
           errno == EINTR) {
    }
    // Told while the process still counts as running, so that whoever waits for the started
    // processes to end has had every report by then.
    if (waited == 0) {
        ReportEnd(commandLine, info.si_code == CLD_EXITED
                                   ? static_cast<unsigned>(info.si_status)
                                   : 128u + static_cast<unsigned>(info.si_status));
    }
    {
        std::lock_guard lock(Started().mutex);
        Started().running.erase(pid);
    }
    Started().ended.notify_all();
    int status = 0;
    pid_t result = 0;
    do {
        result = ::waitpid(pid, &status, 0);
    } while (result < 0 && errno == EINTR);
    unsigned code = 0xFFFFFFFFu;
    if (result == pid && WIFEXITED(status)) {
        code = static_cast<unsigned>(WEXITSTATUS(status));
    } else if (result == pid && WIFSIGNALED(status)) {
        code = 128u + static_cast<unsigned>(WTERMSIG(status));
    }
    if (notice.notify) {
        PostToWindow(notice.notify, notice.notifyMessage, code, 0);
    }
}

std::mutex debugOutputMutex;

}  // namespace

std::string SystemDrivePath(std::string_view relative) {
    std::string root = posix::CurrentSettings().driveC;
    if (root.empty()) {
        // A drive always exists on Windows; the default one is made on first use.
        root = DefaultDriveRoot();
        MakeDirectories(root);
    }
    while (root.size() > 1 && root.back() == '/') {
        root.pop_back();
    }
    std::string path(relative);
    for (char& c : path) {
        if (c == '\\') {
            c = '/';
        }
    }
    std::size_t start = path.find_first_not_of('/');
    path.erase(0, start == std::string::npos ? path.size() : start);
    if (path.empty()) {
        return root;
    }
    if (root != "/") {
        root += '/';
    }
    return root.append(path);
}

std::string WorkingDirectory() {
    char* current = ::getcwd(nullptr, 0);
    if (!current) {
        return {};
    }
    std::string result(current);
    std::free(current);
    return result;
}

bool ChangeDirectory(const std::string& path) {
    return ::chdir(path.c_str()) == 0;
}

bool ListDirectory(const std::string& directory, std::vector<DirEntry>& entries) {
    entries.clear();
    DIR* dir = ::opendir(directory.c_str());
    if (!dir) {
        return false;
    }
    int dirFd = ::dirfd(dir);
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
        DirEntry item{entry->d_name, false};
        if (entry->d_type == DT_DIR) {
            item.isDirectory = true;
        } else if (entry->d_type == DT_UNKNOWN) {
            // A symbolic link is never a directory here, so a walk never leaves the tree.
            struct stat st {};
            item.isDirectory = ::fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                               S_ISDIR(st.st_mode);
        }
        entries.push_back(std::move(item));
        errno = 0;
    }
    bool ok = errno == 0;
    ::closedir(dir);
    // In the order Windows lists an NTFS directory (and Wine any directory): by name, letter
    // case aside, rather than in the order the file system happens to keep.
    auto upper = [](const std::string& name) {
        std::string out = name;
        for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return out;
    };
    std::stable_sort(entries.begin(), entries.end(), [&](const DirEntry& a, const DirEntry& b) {
        return upper(a.name) < upper(b.name);
    });
    return ok;
}

bool PathExists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

bool MoveFileNoReplace(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return true;
    }
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) {
        return false;
    }
    // The file system cannot rename without replacing: a hard link fails on an existing target.
    struct stat st {};
    if (::lstat(from.c_str(), &st) != 0) {
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        if (::link(from.c_str(), to.c_str()) == 0) {
            ::unlink(from.c_str());
            return true;
        }
        if (errno != EPERM && errno != ENOTSUP) {
            return false;
        }
    }
    // Directories, and file systems without hard links: check, then rename (not atomic).
    if (::lstat(to.c_str(), &st) == 0 || errno != ENOENT) {
        return false;
    }
    return ::rename(from.c_str(), to.c_str()) == 0;
}

bool RemoveFile(const std::string& path) {
    // Take the file's lock first: it is held by whoever has the file open, and holding it over
    // the unlink keeps anyone from opening the file in between. A symbolic link is removed
    // itself (the open fails on it); a file we may not read is only unlinked.
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        ::close(fd);
        return false;
    }
    bool removed = ::unlink(path.c_str()) == 0;
    if (fd >= 0) {
        ::close(fd);
    }
    return removed;
}

bool RemoveEmptyDirectory(const std::string& path) {
    return ::rmdir(path.c_str()) == 0;
}

bool MakeRemovable(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        return false;
    }
    if (!S_ISDIR(st.st_mode) || (st.st_mode & S_IRWXU) == S_IRWXU) {
        return true;
    }
    return ::fchmodat(AT_FDCWD, path.c_str(), (st.st_mode & 07777) | S_IRWXU,
                      AT_SYMLINK_NOFOLLOW) == 0;
}

bool MakeDirectory(const std::string& path) {
    return ::mkdir(path.c_str(), 0777) == 0;
}

bool PathLiesWithin(const std::string& directory, const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path outer = fs::canonical(fs::path(directory), error);
    if (error) {
        return false;
    }
    const fs::path inner = fs::canonical(fs::path(path), error);
    if (error) {
        return false;
    }
    return std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end()).first ==
           outer.end();
}

FileHandle CreateFileExclusive(const std::string& path) {
    // O_EXCL fails on any existing name, a symbolic link included, dangling or not.
    int fd =
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0644);
    if (fd < 0) {
        return nullptr;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        ::close(fd);  // someone opened the brand-new file first
        return nullptr;
    }
    return new FileObject{fd};
}

FileHandle OpenFileForReading(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        return nullptr;
    }
    struct stat st {};
    bool refused = ::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode) ||
                   (::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK);
    if (refused) {
        ::close(fd);
        return nullptr;
    }
    return new FileObject{fd};
}

long ReadFromFile(FileHandle file, void* buffer, std::size_t length) {
    if (!file) {
        return -1;
    }
    length = std::min<std::size_t>(length, LONG_MAX);
    for (;;) {
        ssize_t got = ::read(file->fd, buffer, length);
        if (got >= 0) {
            return static_cast<long>(got);
        }
        if (errno != EINTR) {
            return -1;
        }
    }
}

bool WriteToFile(FileHandle file, const void* data, std::size_t length) {
    return file && WriteAll(file->fd, data, length);
}

long long SeekFile(FileHandle file, long long offset, SeekFrom from) {
    if (!file) {
        return -1;
    }
    int whence = from == SeekFrom::Begin     ? SEEK_SET
                 : from == SeekFrom::Current ? SEEK_CUR
                                             : SEEK_END;
    return static_cast<long long>(::lseek(file->fd, static_cast<off_t>(offset), whence));
}

void CloseFile(FileHandle file) {
    if (file) {
        ::close(file->fd);
        delete file;
    }
}

struct DirectoryLockObject {
    int fd = -1;
};

LockResult LockDirectory(const std::string& directory, DirectoryLock& lock) {
    lock = nullptr;
    // Close-on-exec, and the started programs' descriptors are closed besides: a program the tool
    // started never keeps the lock after the tool has ended.
    const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        return LockResult::Failed;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const bool held = errno == EWOULDBLOCK;
        ::close(fd);
        return held ? LockResult::HeldByAnother : LockResult::Failed;
    }
    lock = new DirectoryLockObject{fd};
    return LockResult::Taken;
}

void UnlockDirectory(DirectoryLock lock) {
    if (lock != nullptr) {
        ::close(lock->fd);
        delete lock;
    }
}

std::vector<std::string> SplitCommandLine(std::string_view commandLine) {
    // The documented rules of the Microsoft C runtime ("Parsing C command-line arguments"):
    // blanks and tabs separate words; double quotes group, and within a group two of them stand
    // for one literal quote and the group goes on; before a double quote, 2n backslashes give n
    // and the quote groups, 2n+1 give n and a literal quote; other backslashes are literal; an
    // unclosed group runs to the end of the line. The program name (the first word) knows no
    // backslash rules: quotes only group there. (Runtimes before 2008 end the group after two
    // quotes; JoinCommandLine never writes them.)
    std::vector<std::string> words;
    std::size_t i = 0;
    const std::size_t n = commandLine.size();
    auto blank = [&](std::size_t at) { return commandLine[at] == ' ' || commandLine[at] == '\t'; };
    while (i < n && blank(i)) {
        ++i;
    }
    if (i == n) {
        return words;
    }
    std::string word;
    bool quoted = false;
    for (; i < n && (quoted || !blank(i)); ++i) {
        if (commandLine[i] == '"') {
            quoted = !quoted;
        } else {
            word += commandLine[i];
        }
    }
    words.push_back(std::move(word));
    for (;;) {
        while (i < n && blank(i)) {
            ++i;
        }
        if (i == n) {
            return words;
        }
        word.clear();
        quoted = false;
        while (i < n && (quoted || !blank(i))) {
            char c = commandLine[i];
            if (c == '\\') {
                std::size_t count = 0;
                for (; i < n && commandLine[i] == '\\'; ++i) {
                    ++count;
                }
                if (i < n && commandLine[i] == '"') {
                    word.append(count / 2, '\\');
                    if (count % 2 == 1) {
                        word += '"';
                        ++i;
                    }
                } else {
                    word.append(count, '\\');
                }
            } else if (c == '"') {
                if (quoted && i + 1 < n && commandLine[i + 1] == '"') {
                    word += '"';
                    i += 2;
                    continue;
                }
                quoted = !quoted;
                ++i;
            } else {
                word += c;
                ++i;
            }
        }
        words.push_back(word);
    }
}

namespace {

// Starts `program` with `words` as its argument vector, hidden: no terminal (a session of its
// own), standard streams on /dev/null, nothing else of the tool but `secretFd` (as descriptor 3,
// when not -1). `reported` is the command line its end is reported with.
bool Spawn(const std::string& program, std::vector<std::string> words,
           const std::string& workingDirectory, ProcessExitNotice notice,
           const std::string& reported, int secretFd) {
    std::vector<char*> argv;
    for (std::string& w : words) {
        argv.push_back(w.data());
    }
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (secretFd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, secretFd, kSecretDescriptor);
    }
    // Nothing else of the tool reaches the child, not even for a moment: close-on-exec would
    // close the tool's sockets only after this call has returned, and a socket the tool closes
    // meanwhile would live on in the child until then (a listening port stays taken).
    posix_spawn_file_actions_addclosefrom_np(&actions, secretFd >= 0 ? kSecretDescriptor + 1 : 3);
    if (!workingDirectory.empty()) {
        posix_spawn_file_actions_addchdir_np(&actions, workingDirectory.c_str());
    }
    // Ignored signals survive exec; the child starts with the ordinary dispositions and mask.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int sig :
         {SIGPIPE, SIGINT, SIGQUIT, SIGHUP, SIGTERM, SIGCHLD, SIGALRM, SIGUSR1, SIGUSR2}) {
        sigaddset(&defaults, sig);
    }
    sigset_t noMask;
    sigemptyset(&noMask);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &noMask);
    posix_spawnattr_setflags(&attributes,
                             POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSID);

    pid_t pid = 0;
    int rc = 0;
    {
        // Recorded before any thread can learn of its end.
        std::lock_guard lock(Started().mutex);
        rc = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
        if (rc == 0) {
            Started().running.insert(pid);
        }
    }
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (rc != 0) {
        ReportEnd(reported, posix::kNotStarted);
        return false;
    }
    try {
        std::thread(AwaitChild, pid, notice, reported).detach();
    } catch (const std::system_error&) {
        DebuggerOutput("StartHiddenProcess: no thread to wait for the process\n");
        std::lock_guard lock(Started().mutex);
        Started().running.erase(pid);  // nobody would learn of its end
    }
    return true;
}

// Whether the program's file carries kSecretWordMarker: our extractor says so in its usage text.
// The file is only read, never run, and only up to a bound.
bool CarriesSecretWordMarker(const std::string& program) {
    constexpr std::size_t kMaxScanned = std::size_t{64} << 20;
    const std::string_view marker = kSecretWordMarker;
    const int fd = ::open(program.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        return false;
    }
    struct stat st {};
    bool found = false;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        std::string window;
        char buffer[65536];
        std::size_t scanned = 0;
        while (!found && scanned < kMaxScanned) {
            const ssize_t got = ::read(fd, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got <= 0) {
                break;
            }
            scanned += static_cast<std::size_t>(got);
            // What is kept of the last block lets a marker span two blocks.
            window.append(buffer, static_cast<std::size_t>(got));
            found = window.find(marker) != std::string::npos;
            if (window.size() >= marker.size()) {
                window.erase(0, window.size() - (marker.size() - 1));
            }
        }
    }
    ::close(fd);
    return found;
}

// A pipe's reading end that yields `word` and then the end of the file, above the standard
// descriptors and the one it will become in the child; -1 when it cannot be made (the word does
// not fit the pipe: nothing waits for a reader).
int SecretPipe(const std::string& word) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        return -1;
    }
    const int flags = ::fcntl(ends[1], F_GETFL);
    bool written = flags >= 0 && ::fcntl(ends[1], F_SETFL, flags | O_NONBLOCK) == 0;
    std::size_t done = 0;
    while (written && done < word.size()) {
        const ssize_t n = ::write(ends[1], word.data() + done, word.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        written = n > 0;
        done += written ? static_cast<std::size_t>(n) : 0;
    }
    ::close(ends[1]);
    int reader = written ? ::fcntl(ends[0], F_DUPFD_CLOEXEC, kSecretDescriptor + 1) : -1;
    ::close(ends[0]);
    return reader;
}

}  // namespace

bool StartHiddenProcess(const std::string& commandLine, const std::string& workingDirectory,
                        ProcessExitNotice notice) {
    std::vector<std::string> words;
    std::string program = ResolveCommandLine(commandLine, words);
    if (program.empty()) {
        ReportEnd(commandLine, posix::kNotStarted);
        return false;
    }
    return Spawn(program, std::move(words), workingDirectory, notice, commandLine, -1);
}

bool StartHiddenProgram(const std::vector<std::string>& words, const std::string& workingDirectory,
                        ProcessExitNotice notice, std::size_t secretWord) {
    std::vector<std::string> argv = words;
    const bool hasSecret = secretWord < argv.size() && secretWord > 0;
    // Reported without the secret.
    std::vector<std::string> shown = argv;
    if (hasSecret) {
        shown[secretWord] = "********";
    }
    const std::string program = argv.empty() ? std::string() : FindProgram(argv.front());
    if (program.empty()) {
        ReportEnd(JoinCommandLine(shown), posix::kNotStarted);
        return false;
    }
    // Should the pipe fail (no descriptor left), the word goes among the arguments, as it does
    // for any other program: the start is not refused for it.
    int secretFd = -1;
    if (hasSecret && CarriesSecretWordMarker(program)) {
        secretFd = SecretPipe(argv[secretWord]);
        if (secretFd >= 0) {
            argv[secretWord] = shown[secretWord] =
                "--secret-word-fd=" + std::to_string(kSecretDescriptor);
        }
    }
    const bool started =
        Spawn(program, std::move(argv), workingDirectory, notice, JoinCommandLine(shown), secretFd);
    if (secretFd >= 0) {
        ::close(secretFd);
    }
    return started;
}

void StartThread(std::function<void()> body) {
    try {
        std::thread(std::move(body)).detach();
    } catch (const std::system_error&) {
        DebuggerOutput("StartThread: the thread could not be created\n");
    }
}

static_assert(sizeof(std::mutex) <= 64 && alignof(std::mutex) <= 8, "Lock storage too small");

Lock::Lock() {
    new (storage_) std::mutex;
}
Lock::~Lock() {
    std::launder(reinterpret_cast<std::mutex*>(storage_))->~mutex();
}
void Lock::lock() {
    std::launder(reinterpret_cast<std::mutex*>(storage_))->lock();
}
void Lock::unlock() {
    std::launder(reinterpret_cast<std::mutex*>(storage_))->unlock();
}

void PauseMs(unsigned milliseconds) {
    const unsigned divisor = std::max(1u, posix::CurrentSettings().pauseDivisor);
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds / divisor));
}

std::uint64_t PauseClockUs() {
    const unsigned divisor = std::max(1u, posix::CurrentSettings().pauseDivisor);
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    const auto us = static_cast<std::uint64_t>(now.tv_sec) * 1000000u +
                    static_cast<std::uint64_t>(now.tv_nsec) / 1000u;
    return us * divisor;
}

void PauseUntilUs(std::uint64_t deadlineUs) {
    // The kernel may let a timer run late by the thread's slack (50 us by default) to gather
    // wake-ups; a schedule whose every step waits for the one before would add that up, so a
    // thread that keeps one asks for no slack, from its first such pause on.
    thread_local const bool tightSlack = ::prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0) == 0;
    static_cast<void>(tightSlack);
    // Even so a wake-up comes some tens of microseconds after the time asked for: the first
    // sleep aims that much early, and a second, short one follows when it came sooner.
    constexpr std::uint64_t kWakeLatencyUs = 50;
    const unsigned divisor = std::max(1u, posix::CurrentSettings().pauseDivisor);
    const std::uint64_t realUs = (deadlineUs + divisor - 1) / divisor;
    std::uint64_t aimUs = realUs > kWakeLatencyUs ? realUs - kWakeLatencyUs : 0;
    // Absolute sleeps end at their aim however late they started; a signal only repeats one.
    for (std::uint64_t now = PauseClockUs(); now < deadlineUs; now = PauseClockUs()) {
        const timespec until{static_cast<time_t>(aimUs / 1000000u),
                             static_cast<long>(aimUs % 1000000u * 1000u)};
        const int failure = ::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr);
        if (failure != 0 && failure != EINTR) {
            std::this_thread::sleep_for(
                std::chrono::microseconds((deadlineUs - now) / divisor + 1));
        }
        aimUs = realUs;
    }
}

void SetFinePauses(bool) {
    // clock_nanosleep is as fine as the kernel makes it, without asking.
}

void DebuggerOutput(std::string_view text) {
    std::lock_guard lock(debugOutputMutex);
    const std::string& path = posix::CurrentSettings().debugOutputFile;
    if (path.empty()) {
        return;
    }
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0644);
    if (fd < 0) {
        return;
    }
    WriteAll(fd, text.data(), text.size());
    ::close(fd);
}

std::string ExecutableFilePath() {
    std::string buffer(256, '\0');
    for (;;) {
        ssize_t got = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (got < 0) {
            return {};
        }
        if (static_cast<std::size_t>(got) < buffer.size()) {
            buffer.resize(static_cast<std::size_t>(got));
            return buffer;
        }
        buffer.resize(buffer.size() * 2);
    }
}

bool QueryOsVersion(OsVersion& version) {
    version = posix::CurrentSettings().osVersion;
    return true;
}

std::uint16_t SystemDefaultLanguage() {
    // The message language of the locale: LC_ALL, then LC_MESSAGES, then LANG, as the C library
    // picks it; then whatever the program has set. Names look like zh_TW.UTF-8 or fr_FR@euro.
    std::string name;
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value && value[0] != '\0') {
            name = value;
            break;
        }
    }
    if (name.empty()) {
        const char* current = std::setlocale(LC_MESSAGES, nullptr);
        name = current ? current : "";
    }
    std::string_view view = name;
    view = view.substr(0, view.find_first_of(".@"));
    std::size_t sep = view.find_first_of("_-");
    std::string_view language = view.substr(0, sep);
    std::string_view territory = sep == std::string_view::npos ? "" : view.substr(sep + 1);
    auto same = [](std::string_view a, std::string_view b) {
        if (a.size() != b.size()) {
            return false;
        }
        for (std::size_t k = 0; k < a.size(); ++k) {
            if (std::tolower(static_cast<unsigned char>(a[k])) !=
                std::tolower(static_cast<unsigned char>(b[k]))) {
                return false;
            }
        }
        return true;
    };
    struct Mapping {
        std::string_view language;
        std::string_view territory;  // empty: any
        std::uint16_t id;
    };
    static constexpr Mapping kMappings[] = {
        {"zh", "TW", 0x0404}, {"zh", "HK", 0x0C04}, {"zh", "CN", 0x0804},
        {"zh", "SG", 0x1004}, {"fi", "", 0x040B},   {"fr", "", 0x040C},
    };
    for (const Mapping& m : kMappings) {
        if (same(language, m.language) && (m.territory.empty() || same(territory, m.territory))) {
            return m.id;
        }
    }
    return 0x0409;
}

namespace posix {

void ObserveProcessEnds(
    std::function<void(const std::string& commandLine, unsigned code)> observer) {
    std::lock_guard lock(Observer().mutex);
    Observer().observer = std::move(observer);
}

bool AwaitStartedProcesses(std::chrono::milliseconds bound) {
    std::unique_lock lock(Started().mutex);
    return Started().ended.wait_for(lock, bound, [] { return Started().running.empty(); });
}

bool EndStartedProcesses(std::chrono::milliseconds bound) {
    const auto start = std::chrono::steady_clock::now();
    std::unique_lock lock(Started().mutex);
    auto signalAll = [&](int signalNumber) {
        for (pid_t pid : Started().running) {
            ::kill(pid, signalNumber);
        }
    };
    signalAll(SIGTERM);
    if (Started().ended.wait_until(lock, start + bound / 2,
                                   [] { return Started().running.empty(); })) {
        return true;
    }
    signalAll(SIGKILL);
    return Started().ended.wait_until(lock, start + bound,
                                      [] { return Started().running.empty(); });
}

}  // namespace posix

}  // namespace plat
