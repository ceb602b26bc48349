// SPDX-License-Identifier: Apache-2.0
// What the Win32 backend knows of each modal dialog it runs, kept as a window property of the
// dialog for the test driver (src/platform/win32/test_driver.cpp): which template it was made
// from, when it was opened and whether it has been ended. The record lives in RunModalDialog's
// frame, which outlives the window.
#pragma once

#include <windows.h>

namespace plat::win32 {

struct DialogRecord {
    int templateId = 0;
    unsigned long order = 0;  // the n-th dialog opened by this program
    bool ended = false;
};

inline constexpr const char* kDialogRecordProperty = "Flashmoor.DialogRecord";

// The record of one of the backend's dialogs; nullptr for any other window (a message box).
inline DialogRecord* DialogRecordOf(HWND window) {
    return static_cast<DialogRecord*>(GetPropA(window, kDialogRecordProperty));
}

}  // namespace plat::win32
