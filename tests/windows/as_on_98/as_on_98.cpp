// SPDX-License-Identifier: Apache-2.0
// Linked into the test builds "as on 98" of our Windows programs (tests/windows/as_on_98): the
// kernel32 functions that a Windows 98 computer may offer only in a form that fails behave so
// here too, whatever system Wine reports. The programs' import entries for them point to these
// versions, which the linker takes instead of the import library's.
//   * MoveFileExA: the 9x family exports it, and it fails with ERROR_CALL_NOT_IMPLEMENTED.
//   * QueryPerformanceFrequency and QueryPerformanceCounter: on hardware without a
//     high-resolution counter (which the 9x family and NT before XP allow) both fail and give 0.
//   * CreateFileA: only the NT family opens a directory as a file ("Windows NT: You can obtain a
//     handle to a directory by calling the CreateFile function with the FILE_FLAG_BACKUP_SEMANTICS
//     flag set", MSDN Library 1998, "Directories",
//     https://library.thedatadungeon.com/msdn-1998-06/WinBase/devdoc/live/pdwbase/filesio_3b03.content.htm);
//     on the 9x family the open of a directory fails, whatever the flags, with ERROR_ACCESS_DENIED
//     as it is commonly reported. Every other open is the system's own.
// (The three wide-character functions that the 9x family has only as failing stubs are not
// imported by any program of ours: see src/platform/win32/runtime/wide_on_9x.cpp.)
#include <windows.h>

namespace {

BOOL WINAPI MoveFileExAs98(LPCSTR, LPCSTR, DWORD) {
    SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return FALSE;
}

BOOL WINAPI NoCounter(LARGE_INTEGER* value) {
    if (value != nullptr) {
        value->QuadPart = 0;
    }
    return FALSE;
}

using CreateFileFunction = HANDLE(WINAPI*)(LPCSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD,
                                           DWORD, HANDLE);

HANDLE WINAPI CreateFileAs98(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                             DWORD disposition, DWORD flags, HANDLE model) {
    const DWORD attributes = name != nullptr ? GetFileAttributesA(name) : INVALID_FILE_ATTRIBUTES;
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    // This file's import entry points here: the system's function is found by name.
    const FARPROC system = GetProcAddress(GetModuleHandleA("kernel32.dll"), "CreateFileA");
    if (system == nullptr) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    const auto open = reinterpret_cast<CreateFileFunction>(reinterpret_cast<void (*)()>(system));
    return open(name, access, share, security, disposition, flags, model);
}

}  // namespace

extern "C" {
BOOL(WINAPI* importMoveFileExA)
(LPCSTR, LPCSTR, DWORD) __asm__("__imp__MoveFileExA@12") = MoveFileExAs98;
BOOL(WINAPI* importQueryPerformanceFrequency)
(LARGE_INTEGER*)__asm__("__imp__QueryPerformanceFrequency@4") = NoCounter;
BOOL(WINAPI* importQueryPerformanceCounter)
(LARGE_INTEGER*)__asm__("__imp__QueryPerformanceCounter@4") = NoCounter;
HANDLE(WINAPI* importCreateFileA)
(LPCSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD,
 HANDLE) __asm__("__imp__CreateFileA@28") = CreateFileAs98;
}
