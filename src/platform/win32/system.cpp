// SPDX-License-Identifier: Apache-2.0
// Kernel services on Win32: kernel32 files, directories, processes and threads. A FileHandle is
// the file's HANDLE.
#include "platform/system.h"

#include <windows.h>
// After windows.h, which it needs.
#include <mmsystem.h>

#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "platform/ui.h"

namespace plat {

const char kPathSeparator = '\\';

namespace {

HANDLE F(FileHandle file) {
    return reinterpret_cast<HANDLE>(file);
}

FileHandle ToFile(HANDLE handle) {
    return handle == INVALID_HANDLE_VALUE ? nullptr : reinterpret_cast<FileHandle>(handle);
}

// The full path, with short (8.3) names expanded; empty when it cannot be resolved.
std::string ResolvedPath(const std::string& path) {
    char full[MAX_PATH] = {};
    const DWORD fullLength = GetFullPathNameA(path.c_str(), sizeof full, full, nullptr);
    if (fullLength == 0 || fullLength >= sizeof full) {
        return {};
    }
    char longName[MAX_PATH] = {};
    const DWORD longLength = GetLongPathNameA(full, longName, sizeof longName);
    if (longLength == 0 || longLength >= sizeof longName) {
        return {};  // also when it does not exist
    }
    std::string result(longName, longLength);
    while (result.size() > 3 && (result.back() == '\\' || result.back() == '/')) {
        result.pop_back();
    }
    return result;
}

bool SameText(const std::string& a, const std::string& b) {
    return CompareStringA(LOCALE_SYSTEM_DEFAULT, NORM_IGNORECASE, a.data(),
                          static_cast<int>(a.size()), b.data(),
                          static_cast<int>(b.size())) == CSTR_EQUAL;
}

bool IsNtFamily() {
    OSVERSIONINFOA version{};
    version.dwOSVersionInfoSize = sizeof version;
    return GetVersionExA(&version) && version.dwPlatformId == VER_PLATFORM_WIN32_NT;
}

struct ExitWatch {
    HANDLE process;
    ProcessExitNotice notice;
};

DWORD WINAPI WatchProcess(LPVOID parameter) {
    const ExitWatch* watch = static_cast<const ExitWatch*>(parameter);
    DWORD code = 0xFFFFFFFFu;
    if (WaitForSingleObject(watch->process, INFINITE) != WAIT_OBJECT_0 ||
        !GetExitCodeProcess(watch->process, &code)) {
        code = 0xFFFFFFFFu;
    }
    CloseHandle(watch->process);
    PostToWindow(watch->notice.notify, watch->notice.notifyMessage, code, 0);
    delete watch;
    return 0;
}

DWORD WINAPI RunThreadBody(LPVOID parameter) {
    auto* body = static_cast<std::function<void()>*>(parameter);
    (*body)();
    delete body;
    return 0;
}

}  // namespace

std::string SystemDrivePath(std::string_view relative) {
    std::string path = "c:\\";
    std::size_t start = 0;
    while (start < relative.size() && (relative[start] == '\\' || relative[start] == '/')) {
        ++start;
    }
    path.append(relative.substr(start));
    return path;
}

std::string WorkingDirectory() {
    char buffer[MAX_PATH] = {};
    const DWORD length = GetCurrentDirectoryA(sizeof buffer, buffer);
    if (length == 0 || length >= sizeof buffer) {
        return {};
    }
    return std::string(buffer, length);
}

bool ChangeDirectory(const std::string& path) {
    return SetCurrentDirectoryA(path.c_str()) != FALSE;
}

bool ListDirectory(const std::string& directory, std::vector<DirEntry>& entries) {
    entries.clear();
    std::string pattern = directory;
    if (!pattern.empty() && pattern.back() != '\\' && pattern.back() != '/') {
        pattern += '\\';
    }
    pattern += '*';
    WIN32_FIND_DATAA found{};
    HANDLE find = FindFirstFileA(pattern.c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) {
        return false;
    }
    do {
        entries.push_back(
            {found.cFileName, (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0});
    } while (FindNextFileA(find, &found));
    const bool complete = GetLastError() == ERROR_NO_MORE_FILES;
    FindClose(find);
    return complete;
}

bool PathExists(const std::string& path) {
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool MoveFileNoReplace(const std::string& from, const std::string& to) {
    return MoveFileA(from.c_str(), to.c_str()) != FALSE;
}

bool RemoveFile(const std::string& path) {
    return DeleteFileA(path.c_str()) != FALSE;
}

bool RemoveEmptyDirectory(const std::string& path) {
    return RemoveDirectoryA(path.c_str()) != FALSE;
}

bool MakeRemovable(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return false;
    }
    // A link or junction is left alone: its target is none of this call's business.
    if ((attributes & FILE_ATTRIBUTE_READONLY) == 0 ||
        (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        return true;
    }
    const DWORD cleared = attributes & ~DWORD{FILE_ATTRIBUTE_READONLY};
    return SetFileAttributesA(path.c_str(), cleared != 0 ? cleared : FILE_ATTRIBUTE_NORMAL) !=
           FALSE;
}

bool MakeDirectory(const std::string& path) {
    return CreateDirectoryA(path.c_str(), nullptr) != FALSE;
}

bool PathLiesWithin(const std::string& directory, const std::string& path) {
    const std::string outer = ResolvedPath(directory);
    const std::string inner = ResolvedPath(path);
    if (outer.empty() || inner.empty() || inner.size() < outer.size()) {
        return false;
    }
    if (!SameText(inner.substr(0, outer.size()), outer)) {
        return false;
    }
    return inner.size() == outer.size() || outer.back() == '\\' || inner[outer.size()] == '\\';
}

FileHandle CreateFileExclusive(const std::string& path) {
    return ToFile(CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
}

FileHandle OpenFileForReading(const std::string& path) {
    return ToFile(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
}

long ReadFromFile(FileHandle file, void* buffer, std::size_t length) {
    DWORD got = 0;
    if (file == nullptr || !ReadFile(F(file), buffer, static_cast<DWORD>(length), &got, nullptr)) {
        return -1;
    }
    return static_cast<long>(got);
}

bool WriteToFile(FileHandle file, const void* data, std::size_t length) {
    const char* p = static_cast<const char*>(data);
    while (file != nullptr && length > 0) {
        DWORD written = 0;
        if (!WriteFile(F(file), p, static_cast<DWORD>(length), &written, nullptr) || written == 0) {
            return false;
        }
        p += written;
        length -= written;
    }
    return file != nullptr;
}

long long SeekFile(FileHandle file, long long offset, SeekFrom from) {
    if (file == nullptr) {
        return -1;
    }
    const DWORD method = from == SeekFrom::Begin     ? FILE_BEGIN
                         : from == SeekFrom::Current ? FILE_CURRENT
                                                     : FILE_END;
    LONG high = static_cast<LONG>(offset >> 32);
    SetLastError(NO_ERROR);
    const DWORD low =
        SetFilePointer(F(file), static_cast<LONG>(offset & 0xFFFFFFFFll), &high, method);
    if (low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR) {
        return -1;
    }
    return (static_cast<long long>(high) << 32) | low;
}

void CloseFile(FileHandle file) {
    if (file != nullptr) {
        CloseHandle(F(file));
    }
}

namespace {

constexpr char kLockFileName[] = "Flashmoor.lock";

}  // namespace

struct DirectoryLockObject {
    HANDLE file;
    std::string path;
};

LockResult LockDirectory(const std::string& directory, DirectoryLock& lock) {
    lock = nullptr;
    std::string path = directory;
    if (!path.empty() && path.back() != '\\' && path.back() != '/') {
        path += '\\';
    }
    path += kLockFileName;
    // Shared with nobody: a second open fails with a sharing violation for as long as this
    // handle lives, and the file goes with the handle.
    const HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                                    FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return GetLastError() == ERROR_SHARING_VIOLATION ? LockResult::HeldByAnother
                                                         : LockResult::Failed;
    }
    lock = new DirectoryLockObject{file, path};
    return LockResult::Taken;
}

void UnlockDirectory(DirectoryLock lock) {
    if (lock != nullptr) {
        CloseHandle(lock->file);
        // Where closing does not delete the file (the 9x family), it is deleted here.
        DeleteFileA(lock->path.c_str());
        delete lock;
    }
}

bool StartHiddenProcess(const std::string& commandLine, const std::string& workingDirectory,
                        ProcessExitNotice notice) {
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_HIDE;
    PROCESS_INFORMATION process{};
    std::vector<char> line(commandLine.begin(), commandLine.end());
    line.push_back('\0');
    // A console program gets no console window either (a flag the 9x family does not know).
    const DWORD flags = IsNtFamily() ? CREATE_NO_WINDOW : 0;
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, flags, nullptr,
                        workingDirectory.empty() ? nullptr : workingDirectory.c_str(), &startup,
                        &process)) {
        return false;
    }
    if (process.hThread != nullptr) {
        CloseHandle(process.hThread);
    }
    if (notice.notify == nullptr) {
        if (process.hProcess != nullptr) {
            CloseHandle(process.hProcess);
        }
        return true;
    }
    if (process.hProcess == nullptr) {
        // Wine starts a Unix program without a handle to wait on: its exit code is unknown.
        PostToWindow(notice.notify, notice.notifyMessage, 0xFFFFFFFFu, 0);
        return true;
    }
    auto* watch = new ExitWatch{process.hProcess, notice};
    HANDLE thread = CreateThread(nullptr, 0, WatchProcess, watch, 0, nullptr);
    if (thread == nullptr) {
        DebuggerOutput("StartHiddenProcess: no thread to wait for the process\n");
        CloseHandle(process.hProcess);
        delete watch;
        return true;
    }
    CloseHandle(thread);
    return true;
}

bool StartHiddenProgram(const std::vector<std::string>& words, const std::string& workingDirectory,
                        ProcessExitNotice notice, std::size_t secretWord) {
    // Windows hands the line to the program as it stands, and the program's runtime splits it:
    // every word is quoted for that. The secret word stays in its place.
    (void)secretWord;
    const std::string line = JoinCommandLine(words);
    if (line.empty()) {
        return false;
    }
    return StartHiddenProcess(line, workingDirectory, notice);
}

void StartThread(std::function<void()> body) {
    auto* copy = new std::function<void()>(std::move(body));
    HANDLE thread = CreateThread(nullptr, 0, RunThreadBody, copy, 0, nullptr);
    if (thread == nullptr) {
        delete copy;
        DebuggerOutput("StartThread: the thread could not be created\n");
        return;
    }
    CloseHandle(thread);
}

static_assert(sizeof(CRITICAL_SECTION) <= 64 && alignof(CRITICAL_SECTION) <= 8,
              "Lock storage too small");

Lock::Lock() {
    InitializeCriticalSection(new (storage_) CRITICAL_SECTION);
}
Lock::~Lock() {
    DeleteCriticalSection(std::launder(reinterpret_cast<CRITICAL_SECTION*>(storage_)));
}
void Lock::lock() {
    EnterCriticalSection(std::launder(reinterpret_cast<CRITICAL_SECTION*>(storage_)));
}
void Lock::unlock() {
    LeaveCriticalSection(std::launder(reinterpret_cast<CRITICAL_SECTION*>(storage_)));
}

void PauseMs(unsigned milliseconds) {
    Sleep(milliseconds);
}

namespace {

// The performance counter's rate, read once (it cannot change while the system runs); 0 where
// the hardware has no such counter, which the 9x family and NT before XP allow.
std::uint64_t CounterFrequency() {
    static const std::uint64_t frequency = [] {
        LARGE_INTEGER value{};
        return QueryPerformanceFrequency(&value) && value.QuadPart > 0
                   ? static_cast<std::uint64_t>(value.QuadPart)
                   : std::uint64_t{0};
    }();
    return frequency;
}

// Milliseconds since the system started, carried past the 32-bit tick count's wrap (49.7 days).
std::uint64_t TickClockMs() {
    static Lock lock;
    static DWORD last = 0;
    static std::uint64_t wraps = 0;
    std::lock_guard<Lock> guard(lock);
    const DWORD now = GetTickCount();
    if (now < last) {
        ++wraps;
    }
    last = now;
    return (wraps << 32) + now;
}

// NtDelayExecution waits an interval in units of 100 ns. Sleep counts whole milliseconds, which
// cannot express the rest of a pause below one; where ntdll offers it (the NT family, and Wine,
// where it is precise to some tens of microseconds) it serves that rest. The 9x family has no
// such export.
using DelayExecution = LONG(WINAPI*)(BOOLEAN alertable, LARGE_INTEGER* interval);
DelayExecution FineDelay() {
    static const DelayExecution delay = [] {
        HMODULE ntdll = GetModuleHandleA("ntdll.dll");
        return ntdll == nullptr ? nullptr
                                : reinterpret_cast<DelayExecution>(reinterpret_cast<void*>(
                                      GetProcAddress(ntdll, "NtDelayExecution")));
    }();
    return delay;
}

// The system timer's period while fine pauses are wanted (0: not raised).
UINT raisedPeriodMs = 0;

}  // namespace

std::uint64_t PauseClockUs() {
    const std::uint64_t perSecond = CounterFrequency();
    if (perSecond == 0) {
        return TickClockMs() * 1000u;
    }
    LARGE_INTEGER count{};
    QueryPerformanceCounter(&count);
    const auto ticks = static_cast<std::uint64_t>(count.QuadPart);
    return ticks / perSecond * 1000000u + ticks % perSecond * 1000000u / perSecond;
}

void PauseUntilUs(std::uint64_t deadlineUs) {
    // Whole milliseconds with Sleep, which never ends much before its time; the rest, below one
    // millisecond, with the finer delay where there is one. A Sleep(1) for the rest would end
    // the pause most of a millisecond late (the next chunk of a paced transfer with it).
    for (std::uint64_t now = PauseClockUs(); now < deadlineUs; now = PauseClockUs()) {
        const std::uint64_t left = deadlineUs - now;
        if (left >= 1000u) {
            const std::uint64_t ms = left / 1000u;
            Sleep(static_cast<DWORD>(ms < 0xFFFFFFF0u ? ms : 0xFFFFFFF0u));
        } else if (DelayExecution delay = FineDelay(); delay != nullptr) {
            LARGE_INTEGER interval{};
            interval.QuadPart = -static_cast<LONGLONG>(left * 10u);  // relative, in 100 ns
            delay(FALSE, &interval);
        } else {
            Sleep(1);
        }
    }
}

void SetFinePauses(bool fine) {
    // Without it Sleep ends on the system's timer tick, 10 to 15.6 ms on the NT family: a 10 ms
    // pause would last a whole tick or two. The raise is for the whole system, so it is held
    // only while asked for and given back after.
    if (fine && raisedPeriodMs == 0) {
        TIMECAPS caps{};
        UINT period = 1;
        if (timeGetDevCaps(&caps, sizeof caps) == TIMERR_NOERROR && caps.wPeriodMin > period) {
            period = caps.wPeriodMin;
        }
        if (timeBeginPeriod(period) == TIMERR_NOERROR) {
            raisedPeriodMs = period;
        }
    } else if (!fine && raisedPeriodMs != 0) {
        timeEndPeriod(raisedPeriodMs);
        raisedPeriodMs = 0;
    }
}

void DebuggerOutput(std::string_view text) {
    OutputDebugStringA(std::string(text).c_str());
}

std::string ExecutableFilePath() {
    char buffer[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameA(nullptr, buffer, sizeof buffer);
    return std::string(buffer, length < sizeof buffer ? length : 0);
}

bool QueryOsVersion(OsVersion& version) {
    OSVERSIONINFOA info{};
    info.dwOSVersionInfoSize = sizeof info;
    if (!GetVersionExA(&info)) {
        return false;
    }
    version.ntFamily = info.dwPlatformId == VER_PLATFORM_WIN32_NT;
    version.major = info.dwMajorVersion;
    version.minor = info.dwMinorVersion;
    return true;
}

std::uint16_t SystemDefaultLanguage() {
    return GetSystemDefaultLangID();
}

}  // namespace plat
