// SPDX-License-Identifier: Apache-2.0
// The wide-character functions every Windows program of ours carries in place of kernel32's
// (src/platform/win32/runtime/wide_on_9x.cpp), under Wine as Windows 98: each does what the
// kernel32 function does, by way of the ANSI one. Prints each failure; exit code 0 when none.
#include <windows.h>

#include <cstdio>

namespace {

int failures = 0;

void Check(bool ok, const char* what) {
    if (!ok) {
        ++failures;
        std::printf("FAIL %s\n", what);
    }
}

}  // namespace

int main() {
    Check(GetModuleHandleW(nullptr) == GetModuleHandleA(nullptr), "the program's own module");
    Check(GetModuleHandleW(L"kernel32.dll") != nullptr &&
              GetModuleHandleW(L"kernel32.dll") == GetModuleHandleA("kernel32.dll"),
          "a loaded module by its name");
    SetLastError(0);
    Check(GetModuleHandleW(L"no-such-module.dll") == nullptr && GetLastError() != 0,
          "a module not loaded: none, with an error");
    HMODULE library = LoadLibraryW(L"kernel32.dll");
    Check(library != nullptr && library == GetModuleHandleA("kernel32.dll"), "a library loaded");
    if (library != nullptr) {
        FreeLibrary(library);
    }
    Check(LoadLibraryW(L"no-such-library.dll") == nullptr, "a missing library");
    Check(LoadLibraryW(nullptr) == nullptr, "no name");

    HANDLE semaphore = CreateSemaphoreW(nullptr, 0, 1, nullptr);
    Check(semaphore != nullptr, "an unnamed semaphore");
    if (semaphore != nullptr) {
        Check(WaitForSingleObject(semaphore, 0) == WAIT_TIMEOUT, "... starts at its count 0");
        Check(ReleaseSemaphore(semaphore, 1, nullptr) != FALSE, "... is released");
        Check(WaitForSingleObject(semaphore, 0) == WAIT_OBJECT_0, "... and then taken");
        CloseHandle(semaphore);
    }
    HANDLE named = CreateSemaphoreW(nullptr, 1, 1, L"flashmoor-wide-check");
    Check(named != nullptr, "a named semaphore");
    HANDLE same = CreateSemaphoreA(nullptr, 1, 1, "flashmoor-wide-check");
    Check(same != nullptr && GetLastError() == ERROR_ALREADY_EXISTS,
          "... under the same name for the ANSI functions");
    if (same != nullptr) {
        CloseHandle(same);
    }
    if (named != nullptr) {
        CloseHandle(named);
    }
    SetLastError(0);
    Check(CreateSemaphoreW(nullptr, 0, 1, L"flashmoor-\x4E2D") == nullptr &&
              GetLastError() == ERROR_INVALID_NAME,
          "a name the code page cannot hold is refused, not changed");
    std::printf("%s\n", failures == 0 ? "wide functions on 9x: all checks passed"
                                      : "wide functions on 9x: failures");
    return failures == 0 ? 0 : 1;
}
