// SPDX-License-Identifier: Apache-2.0
// Basic types of the platform layer: window and socket handles, message parameters and the
// message numbers that the core's dialog procedures receive. The numbers are those the Windows
// user interface uses, so the Win32 backend passes them through unchanged.
#pragma once

#include <cstdint>

namespace plat {

struct WindowObject;              // opaque; owned by the backend
using Window = WindowObject*;     // nullptr: no window
using WParam = std::uintptr_t;    // first message parameter
using LParam = std::intptr_t;     // second message parameter
using MsgResult = std::intptr_t;  // what a dialog procedure returns
using DialogProc = MsgResult (*)(Window, unsigned message, WParam, LParam);

// Message numbers.
inline constexpr unsigned kMsgInitDialog = 0x0110;  // sent once when a dialog is created
inline constexpr unsigned kMsgCommand = 0x0111;     // first: control id | notification << 16
inline constexpr unsigned kMsgTimer = 0x0113;       // first: timer id
inline constexpr unsigned kMsgUser = 0x0400;        // first private message number

// Notification codes carried by kMsgCommand (high word of the first parameter).
inline constexpr unsigned kNotifyClicked = 0;  // button pressed
inline constexpr unsigned kNotifyEditSetFocus = 0x0100;
inline constexpr unsigned kNotifyEditKillFocus = 0x0200;
inline constexpr unsigned kNotifyEditChange = 0x0300;  // edit text changed
inline constexpr unsigned kNotifyListSelChange = 1;    // drop-down list selection changed
inline constexpr unsigned kNotifyListSetFocus = 3;
inline constexpr unsigned kNotifyListKillFocus = 4;
inline constexpr unsigned kNotifyListDropDown = 7;
inline constexpr unsigned kNotifyListCloseUp = 8;

// Standard command ids.
inline constexpr int kIdOk = 1;
inline constexpr int kIdCancel = 2;  // also sent by Escape and by the caption's close box
inline constexpr int kIdYes = 6;
inline constexpr int kIdNo = 7;

inline constexpr WParam MakeWParam(unsigned low, unsigned high) {
    return static_cast<WParam>((low & 0xFFFFu) | ((high & 0xFFFFu) << 16));
}
inline constexpr LParam MakeLParam(unsigned low, unsigned high) {
    return static_cast<LParam>(
        static_cast<std::uint32_t>((low & 0xFFFFu) | ((high & 0xFFFFu) << 16)));
}
inline constexpr unsigned LowWord(std::uintptr_t v) {
    return static_cast<unsigned>(v & 0xFFFFu);
}
inline constexpr unsigned HighWord(std::uintptr_t v) {
    return static_cast<unsigned>((v >> 16) & 0xFFFFu);
}

}  // namespace plat
