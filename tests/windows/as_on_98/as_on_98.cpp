// Linked into the test builds "as on 98" of our Windows programs (tests/windows/as_on_98): the
// kernel32 functions that a Windows 98 computer may offer only in a form that fails behave so
// here too, whatever system Wine reports. The programs' import entries for them point to these
// versions, which the linker takes instead of the import library's.
//   * MoveFileExA: the 9x family exports it, and it fails with ERROR_CALL_NOT_IMPLEMENTED.
//   * QueryPerformanceFrequency and QueryPerformanceCounter: on hardware without a
//     high-resolution counter (which the 9x family and NT before XP allow) both fail and give 0.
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

}  // namespace

extern "C" {
BOOL(WINAPI* importMoveFileExA)
(LPCSTR, LPCSTR, DWORD) __asm__("__imp__MoveFileExA@12") = MoveFileExAs98;
BOOL(WINAPI* importQueryPerformanceFrequency)
(LARGE_INTEGER*) __asm__("__imp__QueryPerformanceFrequency@4") = NoCounter;
BOOL(WINAPI* importQueryPerformanceCounter)
(LARGE_INTEGER*) __asm__("__imp__QueryPerformanceCounter@4") = NoCounter;
}
