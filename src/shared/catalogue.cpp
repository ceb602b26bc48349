// SPDX-License-Identifier: Apache-2.0
#include "shared/catalogue.h"

#include <array>

#include "platform/system.h"
#include "shared/profile.h"

#ifndef FLASHMOOR_MAKER_PREFIX
#error "FLASHMOOR_MAKER_PREFIX (the maker's MAC prefix) must be set by the build"
#endif

namespace {

using Block = std::array<const char*, kCatalogueFields>;

constexpr std::string_view kMakerPrefix = FLASHMOOR_MAKER_PREFIX;

constexpr bool IsUpperHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
}

constexpr bool IsMakerPrefixShape(std::string_view p) {
    return p.size() == 8 && IsUpperHex(p[0]) && IsUpperHex(p[1]) && p[2] == ':' &&
           IsUpperHex(p[3]) && IsUpperHex(p[4]) && p[5] == ':' && IsUpperHex(p[6]) &&
           IsUpperHex(p[7]);
}
static_assert(IsMakerPrefixShape(kMakerPrefix),
              "the maker prefix is three upper-case hexadecimal pairs joined by colons");

constexpr std::array<std::uint16_t, kCatalogueFields> kFieldWidths = [] {
    std::array<std::uint16_t, kCatalogueFields> w{};
    for (auto& width : w) {
        width = 100;
    }
    constexpr std::pair<int, std::uint16_t> kNarrowOrWide[] = {
        {20, 32},  {21, 16}, {22, 96},  {23, 96}, {24, 96},  {25, 32}, {26, 96},
        {27, 108}, {31, 80}, {35, 200}, {36, 32}, {37, 64},  {38, 32}, {39, 32},
        {40, 64},  {41, 64}, {42, 48},  {43, 48}, {44, 108}, {45, 48}, {46, 32},
        {47, 96},  {48, 80}, {49, 32},  {50, 64}, {51, 80},  {52, 96}, {88, 200},
    };
    for (const auto& [field, width] : kNarrowOrWide) {
        w[field] = width;
    }
    return w;
}();

constexpr std::size_t BlockSize() {
    std::size_t sum = 0;
    for (auto width : kFieldWidths) {
        sum += width;
    }
    return sum;
}
static_assert(BlockSize() == kCatalogueBlockSize);

constexpr Block EmptyBlock() {
    Block b{};
    for (auto& text : b) {
        text = "";
    }
    return b;
}

// Only the texts that the tool shows are kept; the other fields of each block stay empty.
constexpr Block kEnglish = [] {
    Block b = EmptyBlock();
    b[msg::kProgramName] = "Flashmoor ";
    b[msg::kExit] = "EXIT";
    b[msg::kError] = "Error";
    b[msg::kWinsockInit] =
        "Unable to initialize Winsock !\r\nPlease check the network configuration !";
    b[msg::kWinsockError] = "Winsock error";
    b[msg::kEthernetError] = "Ethernet Error";
    b[msg::kNoResponse] =
        "Unable to configure router, router has no response !\r\nThe process will be "
        "terminated.";
    b[msg::kInvalidValue] = "Invalid value, it must be between 0 and ";
    b[msg::kInvalidPassword] = "Unable to configure router, invalid password !";
    b[msg::kPasswordError] = "Password Error";
    b[msg::kDeviceIdentity] =
        "The MAC address of this device may not begin with " FLASHMOOR_MAKER_PREFIX
        ":......\r\nPlease press \"Upgrade\" again or check the MAC address of the device !";
    b[msg::kProtectionError] = "Protection Error";
    b[msg::kSuccessfully] = "Successfully";
    b[msg::kUpgradeError] = "Firmware upgrade error !";
    b[msg::kStatusGroup] = "Upgrade Firmware Status";
    b[msg::kSameVersion] = "Firmware version are the same !";
    b[msg::kSameAddress] = "Device IP can not be the same with PC IP !";
    b[msg::kUpgradeSucceeded] = "Upgrade Firmware Successfully !";
    b[msg::kSelectAdapter] = "Please select a network adapter which connected modem";
    b[msg::kUpgradeProcess] = "Upgrade firmware process :";
    b[msg::kCannotOpenIni] = "can not open INI file !";
    b[msg::kUnsupported] = "Program doesn't support upgrade firmware to ";
    b[msg::kWarning] = "Warning";
    b[msg::kNoUpgradeVersion] = "Can not find upgrade version !";
    b[msg::kCompareError] = "Firmware version compare happen error !";
    b[msg::kContinueUnknown] = "Can not get current version . Would you continue upgrade process ?";
    return b;
}();

// The Finnish and French blocks are never selected. Of the Traditional Chinese block only the
// caption of the error box can ever be shown (Big5: the two characters for "error").
constexpr Block kTraditionalChinese = [] {
    Block b = EmptyBlock();
    b[msg::kError] = "\xBF\xF9\xBB\x7E";
    return b;
}();

constexpr std::array<Block, kLanguageCount> kBlocks = {kEnglish, EmptyBlock(), EmptyBlock(),
                                                       kTraditionalChinese};

constexpr bool EveryTextFitsItsField() {
    for (const Block& block : kBlocks) {
        for (int field = 0; field < kCatalogueFields; ++field) {
            if (std::string_view(block[field]).size() >= kFieldWidths[field]) {
                return false;
            }
        }
    }
    return true;
}
static_assert(EveryTextFitsItsField());

}  // namespace

const char* CatalogueTextIn(std::uint16_t languageIndex, int field) {
    if (languageIndex >= kLanguageCount || field < 0 || field >= kCatalogueFields) {
        return "";
    }
    return kBlocks[languageIndex][field];
}

const char* CatalogueText(int field) {
    return CatalogueTextIn(PROC_PROF.LanguageIndex, field);
}

std::size_t CatalogueFieldWidth(int field) {
    return field >= 0 && field < kCatalogueFields ? kFieldWidths[field] : 0;
}

std::uint16_t LanguageIndexFor(std::uint16_t languageId) {
    constexpr unsigned kPrimaryMask = 0x3FF;
    constexpr unsigned kPrimaryChinese = 4;
    if ((languageId & kPrimaryMask) != kPrimaryChinese) {
        return kLanguageEnglish;
    }
    // Read as a signed number, as the system's language type is: only the Simplified Chinese
    // sub-language lies between 2047 and 3072.
    const auto signedId = static_cast<std::int16_t>(languageId);
    if (signedId > 2047 && signedId < 3072) {
        return kLanguageEnglish;
    }
    return kLanguageTraditionalChinese;
}

void SelectLanguage() {
    PROC_PROF.LanguageIndex = LanguageIndexFor(plat::SystemDefaultLanguage());
}

void ResetLanguageToEnglish() {
    PROC_PROF.LanguageIndex = kLanguageEnglish;
}

std::string_view MakerPrefix() {
    return kMakerPrefix;
}
