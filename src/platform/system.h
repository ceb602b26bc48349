// SPDX-License-Identifier: Apache-2.0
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
// Lifts what keeps an entry from being removed by its owner: the read-only attribute on Windows,
// which DeleteFile and RemoveDirectory refuse; the owner's permissions on a directory on POSIX,
// without which nothing inside it can be listed or removed (a file's own mode never stops its
// removal there, so a file is left as it is). A symbolic link is never followed. False when the
// entry is missing or cannot be changed.
bool MakeRemovable(const std::string& path);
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

// A lock that a program holds on a directory for its life, so that a second copy started there
// learns of the first before it touches anything. Any holder, in this process or another, keeps
// every other taker out until it releases the lock or ends. The Win32 backend holds a hidden lock
// file in the directory, open without sharing and deleted when it is closed (also by the system
// when the program ends abnormally); the POSIX backend an flock(2) lock on the directory itself,
// which leaves no file. Failed: the lock cannot be had at all (no such directory, no rights to
// make the lock file), which says nothing about another copy.
struct DirectoryLockObject;
using DirectoryLock = DirectoryLockObject*;  // nullptr: none held
enum class LockResult { Taken, HeldByAnother, Failed };
LockResult LockDirectory(const std::string& directory, DirectoryLock& lock);
void UnlockDirectory(DirectoryLock lock);  // nullptr: nothing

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

// The command line that hands `words` over unchanged to a program whose C runtime splits its line
// as the Microsoft C runtime does ("Parsing C command-line arguments"). The first word names the
// program: it is put in double quotes when it holds a blank or a tab (or is empty); it cannot
// hold a double quote itself, and the result is then empty. Every other word is put in double
// quotes when it holds a blank, a tab or a double quote (or is empty), with each double quote and
// the backslashes before it, and the backslashes before the closing quote, escaped by those
// rules. A quoted part never holds two double quotes in a row, on which the runtimes' versions
// differ.
std::string JoinCommandLine(const std::vector<std::string>& words);

// Starts a program from its words, hidden and without a shell, as StartHiddenProcess does: the
// first word names the program (looked for as StartHiddenProcess looks for the first word of a
// command line), and the program receives every word unchanged. On Windows the words are joined
// into one command line (JoinCommandLine); on POSIX they are its argument vector.
//
// `secretWord` is the position of a word (a password) that other users of the computer should not
// see. Where every user can read a process's arguments (/proc on Linux), a program whose file
// carries kSecretWordMarker gets it through a pipe instead: in its place stands
// "--secret-word-fd=N", and descriptor N yields the word's bytes and then the end of the file.
// Any other program, and every program on Windows, gets the word in its place.
inline constexpr std::size_t kNoSecretWord = static_cast<std::size_t>(-1);
inline constexpr char kSecretWordMarker[] =
    "--secret-word-fd=N  reads the argument in its place from descriptor N";
bool StartHiddenProgram(const std::vector<std::string>& words, const std::string& workingDirectory,
                        ProcessExitNotice notice = {}, std::size_t secretWord = kNoSecretWord);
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
