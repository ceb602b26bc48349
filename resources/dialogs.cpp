#include "resources/dialogs.h"

#include <array>

namespace resources {

namespace {

using plat::ControlKind;
using plat::ControlTemplate;
using plat::DialogTemplate;

constexpr unsigned kCentredEdit = plat::kStyleCentered | plat::kStyleBorder | plat::kStyleTabStop;
constexpr unsigned kDefaultButton = plat::kStyleDefaultButton | plat::kStyleTabStop;
constexpr unsigned kDialogStyle = plat::kDialogCentered | plat::kDialogPopup |
                                  plat::kDialogCaption | plat::kDialogSysMenu |
                                  plat::kDialogModalFrame;
constexpr int kNone = plat::kNoControlId;

// Main dialog: the addresses, the status box and the two buttons.
constexpr std::array kMainControls = {
    ControlTemplate{kNone, ControlKind::GroupBox, "", 13, 0, 251, 47, 0},
    ControlTemplate{kNone, ControlKind::Static, "Please don't execute other program !!", 20, 6, 126,
                    8, 0},
    ControlTemplate{kNone, ControlKind::Static, "IP Address : ", 38, 19, 44, 8,
                    plat::kStyleCentered},
    ControlTemplate{1172, ControlKind::Edit, "", 85, 17, 20, 12,
                    kCentredEdit | plat::kStyleDisabled},
    ControlTemplate{kNone, ControlKind::Static, ".", 106, 19, 8, 8, plat::kStyleCentered},
    ControlTemplate{1258, ControlKind::Edit, "", 115, 17, 20, 12,
                    kCentredEdit | plat::kStyleDisabled},
    ControlTemplate{kNone, ControlKind::Static, ".", 136, 19, 8, 8, plat::kStyleCentered},
    ControlTemplate{1194, ControlKind::Edit, "", 145, 17, 20, 12,
                    kCentredEdit | plat::kStyleDisabled},
    ControlTemplate{kNone, ControlKind::Static, ".", 166, 19, 8, 8, plat::kStyleCentered},
    ControlTemplate{1253, ControlKind::Edit, "", 174, 17, 20, 12, kCentredEdit},
    ControlTemplate{kNone, ControlKind::Static, "Default Gateway : ", 21, 33, 62, 8,
                    plat::kStyleCentered},
    ControlTemplate{1132, ControlKind::Edit, "", 85, 32, 20, 12, kCentredEdit},
    ControlTemplate{kNone, ControlKind::Static, ".", 106, 34, 8, 8, plat::kStyleCentered},
    ControlTemplate{1133, ControlKind::Edit, "", 115, 32, 20, 12, kCentredEdit},
    ControlTemplate{kNone, ControlKind::Static, ".", 136, 34, 8, 8, plat::kStyleCentered},
    ControlTemplate{1134, ControlKind::Edit, "", 145, 32, 20, 12, kCentredEdit},
    ControlTemplate{kNone, ControlKind::Static, ".", 166, 34, 8, 8, plat::kStyleCentered},
    ControlTemplate{1135, ControlKind::Edit, "", 174, 32, 20, 12, kCentredEdit},
    ControlTemplate{1225, ControlKind::GroupBox, "Upgrade Firmware Status", 13, 49, 251, 79, 0},
    ControlTemplate{1223, ControlKind::Edit, "", 22, 61, 234, 61,
                    plat::kStyleMultiline | plat::kStyleReadOnly | plat::kStyleAutoVScroll |
                        plat::kStyleVScroll | plat::kStyleBorder},
    ControlTemplate{1235, ControlKind::Button, "Upgrade", 22, 130, 68, 15, kDefaultButton},
    ControlTemplate{8, ControlKind::Button, "Close", 198, 130, 50, 15, kDefaultButton},
    ControlTemplate{1160, ControlKind::DropDownList, "", 173, 145, 84, 64, plat::kStyleHidden},
    ControlTemplate{1248, ControlKind::Static, "  Please select firmware version to upgrade .", 21,
                    149, 228, 8, plat::kStyleHidden},
    ControlTemplate{1251, ControlKind::Static, "", 109, 44, 60, 8, plat::kStyleHidden},
    ControlTemplate{1252, ControlKind::Static, "", 185, 44, 65, 8, plat::kStyleHidden},
};

// Adapter selection dialog, shown at start-up when several adapters are found.
constexpr std::array kSelectAdapterControls = {
    ControlTemplate{kNone, ControlKind::Static,
                    "Please use RJ45 to connect ADSL Modem and network adapter ,\r\ndon't use USB "
                    "to connect !!!",
                    14, 8, 234, 17, 0},
    ControlTemplate{1250, ControlKind::Button, "Help", 257, 8, 39, 12,
                    plat::kStyleHidden | plat::kStyleTabStop},
    ControlTemplate{kNone, ControlKind::GroupBox, "", 7, 27, 289, 49, 0},
    ControlTemplate{1245, ControlKind::Static,
                    "Please select a network adapter which connected ADSL modem", 15, 40, 214, 8,
                    0},
    ControlTemplate{1160, ControlKind::DropDownList, "", 14, 53, 270, 78, plat::kStyleTabStop},
    ControlTemplate{1, ControlKind::Button, "OK", 117, 86, 50, 16, kDefaultButton},
    ControlTemplate{1247, ControlKind::Static,
                    " Please wait 5 second for Initialize environment ......", 14, 105, 171, 8, 0},
};

constexpr std::array kDialogs = {
    DialogTemplate{135, "Flashmoor V1.02u", 0, 0, 278, 168, "Arial", 10, kDialogStyle,
                   kMainControls},
    DialogTemplate{139, "Flashmoor : please select a network adapter", 0, 0, 303, 126, "Arial", 10,
                   kDialogStyle, kSelectAdapterControls},
};

}  // namespace

std::span<const plat::DialogTemplate> DialogTemplates() {
    return kDialogs;
}

}  // namespace resources
