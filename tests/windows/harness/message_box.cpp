// SPDX-License-Identifier: Apache-2.0
// A GUI program that shows one message box and exits with the button pressed, for the harness's
// own test: the box must appear on the harness's display and take a key without a window manager.
#include <windows.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    return ::MessageBoxA(nullptr, "Harness check", "Harness Box", MB_OKCANCEL | MB_SYSTEMMODAL);
}
