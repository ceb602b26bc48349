// SPDX-License-Identifier: Apache-2.0
#include "firmware/defaults.h"

#include <cstdlib>
#include <cstring>

#include "diag/trace.h"
#include "shared/profile.h"

namespace {

// The setting's value when it is set, not empty and fits the field; otherwise the default.
// Only the setting's name is ever traced, never its value.
template <std::size_t N>
void LoadSecret(FixedText<N>& field, const char* setting, std::string_view fallback) {
    const char* value = std::getenv(setting);
    field.clear();
    if (value == nullptr || value[0] == '\0') {
        field = fallback;
        return;
    }
    if (std::strlen(value) > FixedText<N>::capacity()) {
        DebugTrace("%s is longer than %d characters; the built-in default applies", setting,
                   static_cast<int>(FixedText<N>::capacity()));
        field = fallback;
        return;
    }
    field = value;
}

void SetParts(AddressParts& parts, std::string_view a, std::string_view b, std::string_view c,
              std::string_view d) {
    for (auto& part : parts) {
        part.clear();
    }
    parts[0] = a;
    parts[1] = b;
    parts[2] = c;
    parts[3] = d;
}

}  // namespace

void LoadDefaults() {
    SetParts(PROC_PROF.PCIPOctets, "192", "168", "1", "11");
    SetParts(PROC_PROF.DEVICEIPOctets, "192", "168", "1", "254");
    PROC_PROF.WebUserName.clear();
    PROC_PROF.WebPassword.clear();
    PROC_PROF.WebUserName = kDefaultWebUserName;
    LoadSecret(PROC_PROF.WebPassword, kDevicePasswordSetting, kDefaultDevicePassword);
    // The FTP login keeps the setting even when the operator types another web password.
    PROC_PROF.FtpPassword = PROC_PROF.WebPassword.view();
    LoadSecret(PROC_PROF.ArchivePassword, kArchivePasswordSetting, kDefaultArchivePassword);
    PROC_PROF.FirmwareSent = 0;
    PROC_PROF.UpgradeVerified = 0;
    PROC_PROF.TmpStage = 0;
}
