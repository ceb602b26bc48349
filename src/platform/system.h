// Kernel services: files and directories, processes, threads, pauses, debugger output, the
// executable's name, the operating-system version and the system default language.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/types.h"

namespace plat {

// The separator of path components ('\\' on Windows, '/' on POSIX), defined by the backend.
extern const char kPathSeparator;

// The path of a file on the system drive, given relative to its root with backslashes
// ("temp\\UpgradeLog.txt"). On POSIX the drive is a directory the launcher names.
std::string SystemDrivePath(std::string_view relative);

// Current directory.
std::string WorkingDirectory();  // empty on failure
bool ChangeDirectory(const std::string& path);

// Directory listing, in the platform's order, including "." and "..".
struct DirEntry {
    std::string name;
    bool isDirectory = false;
};
bool ListDirectory(const std::string& directory, std::vector<DirEntry>& entries);

bool PathExists(const std::string& path);
bool MoveFileNoReplace(const std::string& from, const std::string& to);  // fails if `to` exists
bool RemoveFile(const std::string& path);  // fails for a file another holder opened unshared
bool RemoveEmptyDirectory(const std::string& path);
bool MakeDirectory(const std::string& path);  // false also when it exists
// Whether `path`, resolved as the system resolves it (against the current directory, with links
// followed), names something that exists inside `directory` or is `directory` itself.
bool PathLiesWithin(const std::string& directory, const std::string& path);

// Files.
struct FileObject;
using FileHandle = FileObject*;  // nullptr: no file
// Creates a new file for writing only, shared with nobody; fails when the path exists (also as a
// symbolic link, which is never followed).
FileHandle CreateFileExclusive(const std::string& path);
FileHandle OpenFileForReading(const std::string& path);
long ReadFromFile(FileHandle file, void* buffer, std::size_t length);  // -1 on error, 0 at end
bool WriteToFile(FileHandle file, const void* data, std::size_t length);
enum class SeekFrom { Begin, Current, End };
long long SeekFile(FileHandle file, long long offset, SeekFrom from);  // new position or -1
void CloseFile(FileHandle file);

// Processes. The command line is read as Windows reads it (blanks separate words, double quotes
// group them); the program runs hidden, without a shell, in `workingDirectory` (the current one
// when empty), and is not waited for. A program named without extension is also looked for with
// ".exe" appended. When `notify` is set, the window receives `notifyMessage` with the exit code in
// the first parameter once the process has ended.
struct ProcessExitNotice {
    Window notify = nullptr;
    unsigned notifyMessage = 0;
};
bool StartHiddenProcess(const std::string& commandLine, const std::string& workingDirectory,
                        ProcessExitNotice notice = {});
// Threads and pauses.
void StartThread(std::function<void()> body);  // detached

// A lock for data that more than one thread reaches (a critical section on Windows, a mutex on
// POSIX). Not recursive. Usable with std::lock_guard.
class Lock {
  public:
    Lock();
    ~Lock();
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;
    void lock();
    void unlock();

  private:
    alignas(8) unsigned char storage_[64];
};
void PauseMs(unsigned milliseconds);
// A monotonic clock in microseconds from an arbitrary origin, on the scale of the pauses: it runs
// as fast as PauseMs counts (under the POSIX launcher's test pause divisor, that many times faster
// than the wall clock). For waits that keep a schedule instead of adding pauses up.
std::uint64_t PauseClockUs();
// Pauses until PauseClockUs() has reached `deadlineUs`; returns at once when it already has.
void PauseUntilUs(std::uint64_t deadlineUs);
// Asks for pauses as fine as the system can make them (true) while a schedule of short pauses is
// kept, and gives that back (false). Where the system's timer is coarse unless raised (Windows),
// the raise holds for the whole system while it is asked for; elsewhere nothing changes.
// Repeating a call changes nothing; call it from one thread.
void SetFinePauses(bool fine);

// Debugger output (on POSIX: to the sink the launcher names, nowhere by default).
void DebuggerOutput(std::string_view text);

// Full path of the running program's executable file.
std::string ExecutableFilePath();

// Operating-system version: the NT or the 9x family, major and minor number.
struct OsVersion {
    bool ntFamily = false;
    unsigned major = 0;
    unsigned minor = 0;
};
bool QueryOsVersion(OsVersion& version);

// System default language id (0x0409 English, 0x0404 Traditional Chinese, ...).
std::uint16_t SystemDefaultLanguage();

}  // namespace plat
