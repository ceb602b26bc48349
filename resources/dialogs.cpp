// SPDX-License-Identifier: Apache-2.0
#include "resources/dialogs.h"

#include <array>

namespace resources {
namespace {

using plat::ControlKind;
using plat::ControlTemplate;
using plat::kNoControlId;

constexpr unsigned kCentredEdit = plat::kStyleCentered | plat::kStyleTabStop | plat::kStyleBorder;
constexpr unsigned kCentredStatic = plat::kStyleCentered;
constexpr unsigned kDialogStyle = plat::kDialogCentered | plat::kDialogPopup |
                                  plat::kDialogCaption | plat::kDialogSysMenu |
                                  plat::kDialogModalFrame;

constexpr std::array kMainControls = {
    ControlTemplate{kNoControlId, ControlKind::GroupBox, "", 13, 0, 251, 47, 0},
    ControlTemplate{kNoControlId, ControlKind::Static, "Please don't execute other program !!", 20,
                    6, 126, 8, 0},
    ControlTemplate{kNoControlId, ControlKind::Static, "IP Address : ", 38, 19, 44, 8,
                    kCentredStatic},
    ControlTemplate{1172, ControlKind::Edit, "", 85, 17, 20, 12,
                    kCentredEdit | plat::kStyleDisabled},
    ControlTemplate{kNoControlId, ControlKind::Static, ".", 106, 19, 8, 8, kCentredStatic},
    ControlTemplate{1258, ControlKind::Edit, "", 115, 17, 20, 12,
                    kCentredEdit | plat::kStyleDisabled},
    ControlTemplate{kNoControlId, ControlKind::Static, ".", 136, 19, 8, 8, kCentredStatic},
    ControlTemplate{1194, ControlKind::Edit, "", 145, 17, 20, 12,
                    kCentredEdit | plat::kStyleDisabled},
    ControlTemplate{kNoControlId, ControlKind::Static, ".", 166, 19, 8, 8, kCentredStatic},
    ControlTemplate{1253, ControlKind::Edit, "", 174, 17, 20, 12, kCentredEdit},
    ControlTemplate{kNoControlId, ControlKind::Static, "Default Gateway : ", 21, 33, 62, 8,
                    kCentredStatic},
    ControlTemplate{1132, ControlKind::Edit, "", 85, 32, 20, 12, kCentredEdit},
    ControlTemplate{kNoControlId, ControlKind::Static, ".", 106, 34, 8, 8, kCentredStatic},
    ControlTemplate{1133, ControlKind::Edit, "", 115, 32, 20, 12, kCentredEdit},
    ControlTemplate{kNoControlId, ControlKind::Static, ".", 136, 34, 8, 8, kCentredStatic},
    ControlTemplate{1134, ControlKind::Edit, "", 145, 32, 20, 12, kCentredEdit},
    ControlTemplate{kNoControlId, ControlKind::Static, ".", 166, 34, 8, 8, kCentredStatic},
    ControlTemplate{1135, ControlKind::Edit, "", 174, 32, 20, 12, kCentredEdit},
    ControlTemplate{1225, ControlKind::GroupBox, "Upgrade Firmware Status", 13, 49, 251, 79, 0},
    ControlTemplate{1223, ControlKind::Edit, "", 22, 61, 234, 61,
                    plat::kStyleMultiline | plat::kStyleReadOnly | plat::kStyleAutoVScroll |
                        plat::kStyleVScroll | plat::kStyleBorder},
    ControlTemplate{1235, ControlKind::Button, "Upgrade", 22, 130, 68, 15,
                    plat::kStyleDefaultButton | plat::kStyleTabStop},
    ControlTemplate{8, ControlKind::Button, "Close", 198, 130, 50, 15,
                    plat::kStyleDefaultButton | plat::kStyleTabStop},
    ControlTemplate{1160, ControlKind::DropDownList, "", 173, 145, 84, 64,
                    plat::kStyleHidden | plat::kStyleVScroll},
    ControlTemplate{1248, ControlKind::Static, "  Please select firmware version to upgrade .", 21,
                    149, 228, 8, plat::kStyleHidden},
    ControlTemplate{1251, ControlKind::Static, "", 109, 44, 60, 8, plat::kStyleHidden},
    ControlTemplate{1252, ControlKind::Static, "", 185, 44, 65, 8, plat::kStyleHidden},
};

constexpr std::array kAdapterControls = {
    ControlTemplate{kNoControlId, ControlKind::Static,
                    "Please use RJ45 to connect ADSL Modem and network adapter ,\r\ndon't use USB "
                    "to connect !!!",
                    14, 8, 234, 17, 0},
    ControlTemplate{1250, ControlKind::Button, "Help", 257, 8, 39, 12,
                    plat::kStyleHidden | plat::kStyleTabStop},
    ControlTemplate{kNoControlId, ControlKind::GroupBox, "", 7, 27, 289, 49, 0},
    ControlTemplate{1245, ControlKind::Static,
                    "Please select a network adapter which connected ADSL modem", 15, 40, 214, 8,
                    0},
    ControlTemplate{1160, ControlKind::DropDownList, "", 14, 53, 270, 78,
                    plat::kStyleVScroll | plat::kStyleTabStop},
    ControlTemplate{1, ControlKind::Button, "OK", 117, 86, 50, 16,
                    plat::kStyleDefaultButton | plat::kStyleTabStop},
    ControlTemplate{1247, ControlKind::Static,
                    " Please wait 5 second for Initialize environment ......", 14, 105, 171, 8, 0},
};

constexpr std::array kLoginControls = {
    ControlTemplate{kNoControlId, ControlKind::GroupBox, "", 4, 7, 219, 38, 0},
    ControlTemplate{kNoControlId, ControlKind::Static, "Please input device login password", 15, 13,
                    116, 8, 0},
    ControlTemplate{
        1172, ControlKind::Edit, "", 14, 25, 77, 15,
        plat::kStylePassword | plat::kStyleAutoHScroll | plat::kStyleBorder | plat::kStyleTabStop},
    ControlTemplate{kNoControlId, ControlKind::Static,
                    "After input password , we can press \"Upgrade\" button again", 14, 49, 198, 8,
                    0},
    ControlTemplate{1, ControlKind::Button, "OK", 40, 65, 50, 15,
                    plat::kStyleDefaultButton | plat::kStyleTabStop},
};

constexpr std::array kTemplates = {
    plat::DialogTemplate{kDialogMain, "Flashmoor V1.02u", 0, 0, 278, 168, "Arial", 10, kDialogStyle,
                         kMainControls},
    plat::DialogTemplate{kDialogAdapter, "Flashmoor : please select a network adapter", 0, 0, 303,
                         126, "Arial", 10, kDialogStyle, kAdapterControls},
    plat::DialogTemplate{kDialogLogin, "Please input password", 0, 0, 230, 93, "Arial", 10,
                         kDialogStyle, kLoginControls},
};

}  // namespace

std::span<const plat::DialogTemplate> DialogTemplates() {
    return kTemplates;
}

}  // namespace resources
