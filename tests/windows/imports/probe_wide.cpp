// SPDX-License-Identifier: Apache-2.0
// Imports a wide-character function that Windows 98 has only as a stub that fails, for the
// function check's own test.
#include <windows.h>

int main() {
    wchar_t path[MAX_PATH];
    return static_cast<int>(::GetLongPathNameW(L"C:\\", path, MAX_PATH));
}
