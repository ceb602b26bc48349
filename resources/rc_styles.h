// SPDX-License-Identifier: Apache-2.0
// The Windows window styles and class names that the dialog templates' own style bits stand for.
// Shared by the resource script generator and by the test that reads the compiled resources back,
// so both speak of the same numbers. The values are those of the Windows headers.
#pragma once

#include "platform/dialog_template.h"

namespace rcstyle {

inline constexpr unsigned long kWsPopup = 0x80000000ul;
inline constexpr unsigned long kWsChild = 0x40000000ul;
inline constexpr unsigned long kWsVisible = 0x10000000ul;
inline constexpr unsigned long kWsDisabled = 0x08000000ul;
inline constexpr unsigned long kWsCaption = 0x00C00000ul;
inline constexpr unsigned long kWsBorder = 0x00800000ul;
inline constexpr unsigned long kWsVScroll = 0x00200000ul;
inline constexpr unsigned long kWsSysMenu = 0x00080000ul;
inline constexpr unsigned long kWsTabStop = 0x00010000ul;
inline constexpr unsigned long kDsSetFont = 0x40ul;
inline constexpr unsigned long kDsModalFrame = 0x80ul;
inline constexpr unsigned long kDsCenter = 0x800ul;
inline constexpr unsigned long kSsCenter = 0x1ul;
inline constexpr unsigned long kEsCenter = 0x1ul;
inline constexpr unsigned long kEsMultiline = 0x4ul;
inline constexpr unsigned long kEsPassword = 0x20ul;
inline constexpr unsigned long kEsAutoVScroll = 0x40ul;
inline constexpr unsigned long kEsAutoHScroll = 0x80ul;
inline constexpr unsigned long kEsReadOnly = 0x800ul;
inline constexpr unsigned long kBsPushButton = 0x0ul;
inline constexpr unsigned long kBsDefPushButton = 0x1ul;
inline constexpr unsigned long kBsGroupBox = 0x7ul;
inline constexpr unsigned long kCbsDropDownList = 0x3ul;
inline constexpr unsigned long kPbsSmooth = 0x1ul;

constexpr const char* ClassName(plat::ControlKind kind) {
    switch (kind) {
        case plat::ControlKind::Static:
            return "STATIC";
        case plat::ControlKind::Edit:
            return "EDIT";
        case plat::ControlKind::Button:
        case plat::ControlKind::GroupBox:
            return "BUTTON";
        case plat::ControlKind::DropDownList:
            return "COMBOBOX";
        case plat::ControlKind::Progress:
            return "msctls_progress32";
    }
    return "STATIC";
}

constexpr unsigned long DialogStyle(unsigned flags) {
    unsigned long style = kDsSetFont;
    if (flags & plat::kDialogPopup)
        style |= kWsPopup;
    if (flags & plat::kDialogCaption)
        style |= kWsCaption;
    if (flags & plat::kDialogSysMenu)
        style |= kWsSysMenu;
    if (flags & plat::kDialogModalFrame)
        style |= kDsModalFrame;
    if (flags & plat::kDialogCentered)
        style |= kDsCenter;
    return style;
}

constexpr unsigned long ControlStyle(const plat::ControlTemplate& c) {
    const unsigned f = c.style;
    unsigned long style = kWsChild;
    if (!(f & plat::kStyleHidden))
        style |= kWsVisible;
    if (f & plat::kStyleDisabled)
        style |= kWsDisabled;
    if (f & plat::kStyleTabStop)
        style |= kWsTabStop;
    if (f & plat::kStyleBorder)
        style |= kWsBorder;
    if (f & plat::kStyleVScroll)
        style |= kWsVScroll;
    switch (c.kind) {
        case plat::ControlKind::Static:
            if (f & plat::kStyleCentered)
                style |= kSsCenter;
            break;
        case plat::ControlKind::Edit:
            if (f & plat::kStyleCentered)
                style |= kEsCenter;
            if (f & plat::kStyleMultiline)
                style |= kEsMultiline;
            if (f & plat::kStylePassword)
                style |= kEsPassword;
            if (f & plat::kStyleAutoVScroll)
                style |= kEsAutoVScroll;
            if (f & plat::kStyleAutoHScroll)
                style |= kEsAutoHScroll;
            if (f & plat::kStyleReadOnly)
                style |= kEsReadOnly;
            break;
        case plat::ControlKind::Button:
            style |= (f & plat::kStyleDefaultButton) ? kBsDefPushButton : kBsPushButton;
            break;
        case plat::ControlKind::GroupBox:
            style |= kBsGroupBox;
            break;
        case plat::ControlKind::DropDownList:
            style |= kCbsDropDownList;
            break;
        case plat::ControlKind::Progress:
            if (f & plat::kStyleSmooth)
                style |= kPbsSmooth;
            break;
    }
    return style;
}

}  // namespace rcstyle
