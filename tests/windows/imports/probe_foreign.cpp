// SPDX-License-Identifier: Apache-2.0
// Imports a DLL outside the allowed set, for the import check's own test.
#include <iphlpapi.h>
#include <windows.h>

int main() {
    ULONG size = 0;
    return static_cast<int>(::GetAdaptersInfo(nullptr, &size));
}
