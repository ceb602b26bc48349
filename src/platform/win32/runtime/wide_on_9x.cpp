// SPDX-License-Identifier: Apache-2.0
// Linked into every Windows program of ours. The MinGW-w64 runtime that each program carries
// calls three wide-character functions of kernel32: CreateSemaphoreW (the locks of libgcc's
// threads, its unwinder and its thread-local storage), GetModuleHandleW and LoadLibraryW (the C
// runtime's look-ups of msvcrt's locale functions and of rand_s). The 9x family's kernel32
// exports them only as stubs that fail with ERROR_CALL_NOT_IMPLEMENTED: a lock made there would
// have no semaphore, and a second thread that found it taken would fail instead of waiting.
//
// The runtime reaches each through its import entry. This file defines those entries, so that
// the linker takes them instead of the import library's: each points to a version made of the
// ANSI function, which every Windows system has, and the programs import none of the three.
// The names passed are converted with the system's ANSI code page (none of the runtime's has a
// character outside ASCII).
#include <windows.h>

namespace {

// False when the name does not fit a path or has a character the code page lacks.
bool Narrow(LPCWSTR wide, char (&narrow)[MAX_PATH]) {
    BOOL lossy = FALSE;
    const int length = WideCharToMultiByte(CP_ACP, 0, wide, -1, narrow, MAX_PATH, nullptr, &lossy);
    if (length == 0 || lossy) {
        SetLastError(length == 0 ? ERROR_FILENAME_EXCED_RANGE : ERROR_INVALID_NAME);
        return false;
    }
    return true;
}

HANDLE WINAPI CreateSemaphoreNarrow(LPSECURITY_ATTRIBUTES attributes, LONG initial, LONG maximum,
                                    LPCWSTR name) {
    if (name == nullptr) {
        return CreateSemaphoreA(attributes, initial, maximum, nullptr);
    }
    char narrow[MAX_PATH];
    return Narrow(name, narrow) ? CreateSemaphoreA(attributes, initial, maximum, narrow) : nullptr;
}

HMODULE WINAPI GetModuleHandleNarrow(LPCWSTR name) {
    if (name == nullptr) {
        return GetModuleHandleA(nullptr);
    }
    char narrow[MAX_PATH];
    return Narrow(name, narrow) ? GetModuleHandleA(narrow) : nullptr;
}

HMODULE WINAPI LoadLibraryNarrow(LPCWSTR name) {
    char narrow[MAX_PATH];
    if (name == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return Narrow(name, narrow) ? LoadLibraryA(narrow) : nullptr;
}

}  // namespace

// The import entries, under the names the import library gives them (32-bit stdcall: the
// function's name decorated with its arguments' size).
extern "C" {
HANDLE(WINAPI* importCreateSemaphoreW)
(LPSECURITY_ATTRIBUTES, LONG, LONG,
 LPCWSTR) __asm__("__imp__CreateSemaphoreW@16") = CreateSemaphoreNarrow;
HMODULE(WINAPI* importGetModuleHandleW)
(LPCWSTR) __asm__("__imp__GetModuleHandleW@4") = GetModuleHandleNarrow;
HMODULE(WINAPI* importLoadLibraryW)(LPCWSTR) __asm__("__imp__LoadLibraryW@4") = LoadLibraryNarrow;
}
