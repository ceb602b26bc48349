// SPDX-License-Identifier: Apache-2.0
// What a window is, read the same way by the program's own test driver and by the operator that
// drives the program from another process: its class name and its style bits.
#pragma once

#include <windows.h>

#include <string>

namespace plat::win32 {

inline std::string ClassOf(HWND w) {
    char name[64] = {};
    GetClassNameA(w, name, sizeof name);
    return name;
}

// Window classes compare without regard to letter case, as the system registers them.
inline bool IsClass(HWND w, const char* name) {
    return lstrcmpiA(ClassOf(w).c_str(), name) == 0;
}

inline LONG StyleOf(HWND w) {
    return GetWindowLongA(w, GWL_STYLE);
}

}  // namespace plat::win32
