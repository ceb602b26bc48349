// SPDX-License-Identifier: Apache-2.0
#include "netenv/check_setting.h"

#include <climits>
#include <string>

#include "diag/trace.h"
#include "platform/system.h"
#include "platform/ui.h"
#include "shared/catalogue.h"
#include "shared/profile.h"

namespace {

constexpr char kEmptyFieldText[] =
    "IP setting error , please ensure Network Adapter and modem are ready .";
constexpr char kEmptyLastDevicePartText[] =
    "IP setting error , please ensure Network Adapter and Modem are ready .";
constexpr int kHighestPart = 254;
constexpr char kHighestPartText[] = "254";

void ShowCheckError(std::string_view text) {
    plat::ShowMessageBox(PROC_PROF.hMainWnd, text, CatalogueText(msg::kError),
                         {plat::BoxButtons::Ok, plat::BoxIcon::Error, true},
                         plat::SystemDefaultLanguage());
}

// Empties a part in the record and its field in the dialog.
void ClearPart(FixedText<kOctetTextSize>& part, plat::Window field) {
    part.clear();
    plat::SetText(field, "");
}

struct PartRule {
    FixedText<kOctetTextSize>& part;
    plat::Window field;
    bool zeroRefused;  // the exact text "0" is refused as well
};

bool BreaksRule(const PartRule& rule) {
    return AddressPartValue(rule.part.view()) > kHighestPart ||
           (rule.zeroRefused && rule.part == "0");
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

int AddressPartValue(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && IsBlank(text[i])) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        if (value <= INT_MAX) {
            value = value * 10 + (text[i] - '0');
        }
    }
    if (negative) {
        value = -value;
    }
    if (value > INT_MAX) {
        return INT_MAX;
    }
    if (value < INT_MIN) {
        return INT_MIN;
    }
    return static_cast<int>(value);
}

int CheckSettingValue() {
    DebugTrace("Check setting value");
    std::string rangeMessage = CatalogueText(msg::kInvalidValue);

    AddressParts& pc = PROC_PROF.PCIPOctets;
    AddressParts& device = PROC_PROF.DEVICEIPOctets;
    if (pc[3].empty() || device[0].empty() || device[1].empty() || device[2].empty()) {
        ShowCheckError(kEmptyFieldText);
        return 0;
    }
    if (device[3].empty()) {
        ShowCheckError(kEmptyLastDevicePartText);
        return 0;
    }

    const PartRule rules[] = {
        {pc[3], PROC_PROF.hPcOctetFields[3], true},
        {device[0], PROC_PROF.hDevOctetFields[0], false},
        {device[1], PROC_PROF.hDevOctetFields[1], false},
        {device[2], PROC_PROF.hDevOctetFields[2], false},
        {device[3], PROC_PROF.hDevOctetFields[3], true},
    };
    for (const PartRule& rule : rules) {
        if (BreaksRule(rule)) {
            ClearPart(rule.part, rule.field);
            rangeMessage.append(kHighestPartText);
            ShowCheckError(rangeMessage);
            plat::SetFocusTo(rule.field);
            return 0;
        }
    }

    if (device[3] == pc[3]) {
        ClearPart(pc[3], PROC_PROF.hPcOctetFields[3]);
        ClearPart(device[3], PROC_PROF.hDevOctetFields[3]);
        ShowCheckError(CatalogueText(msg::kSameAddress));
        plat::SetFocusTo(PROC_PROF.hPcOctetFields[3]);
        return 0;
    }
    return 1;
}
