// SPDX-License-Identifier: Apache-2.0
// Dialog templates: the layout of each dialog the tool shows. The tables live in resources/ and are
// the one source for the POSIX model and for the generated Windows resource script.
#pragma once

#include <span>

namespace plat {

enum class ControlKind { Static, Edit, Button, GroupBox, DropDownList, Progress };

// Control style flags (our own bits; the resource generator maps them to Windows styles).
inline constexpr unsigned kStyleHidden = 1u << 0;
inline constexpr unsigned kStyleDisabled = 1u << 1;
inline constexpr unsigned kStyleCentered = 1u << 2;
inline constexpr unsigned kStyleMultiline = 1u << 3;
inline constexpr unsigned kStyleReadOnly = 1u << 4;
inline constexpr unsigned kStyleVScroll = 1u << 5;
inline constexpr unsigned kStyleAutoVScroll = 1u << 6;
inline constexpr unsigned kStyleBorder = 1u << 7;
inline constexpr unsigned kStyleDefaultButton = 1u << 8;
inline constexpr unsigned kStyleTabStop = 1u << 9;
inline constexpr unsigned kStylePassword = 1u << 10;
inline constexpr unsigned kStyleSmooth = 1u << 11;
inline constexpr unsigned kStyleAutoHScroll = 1u << 12;

// Dialog style flags.
inline constexpr unsigned kDialogCentered = 1u << 0;
inline constexpr unsigned kDialogSysMenu = 1u << 1;
inline constexpr unsigned kDialogModalFrame = 1u << 2;
inline constexpr unsigned kDialogCaption = 1u << 3;
inline constexpr unsigned kDialogPopup = 1u << 4;

inline constexpr int kNoControlId = -1;  // static texts and frames without an id

struct ControlTemplate {
    int id;
    ControlKind kind;
    const char* text;
    int x, y, cx, cy;  // dialog units
    unsigned style;
};

struct DialogTemplate {
    int id;
    const char* caption;
    int x, y, cx, cy;  // dialog units
    const char* font;
    int pointSize;
    unsigned style;
    std::span<const ControlTemplate> controls;
};

}  // namespace plat
