// SPDX-License-Identifier: Apache-2.0
#include "shared/catalogue.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "shared/profile.h"

namespace {

TEST(Catalogue, LanguageFromSystemDefaultLanguage) {
    struct Case {
        std::uint16_t languageId;
        std::uint16_t index;
    };
    const Case cases[] = {
        {0x0404, kLanguageTraditionalChinese},  // Taiwan
        {0x0C04, kLanguageTraditionalChinese},  // Hong Kong
        {0x0804, kLanguageEnglish},             // Simplified Chinese
        {0x1004, kLanguageTraditionalChinese},  // Singapore: only 2048..3071 select English
        {0x1404, kLanguageTraditionalChinese},
        {0x8404, kLanguageTraditionalChinese},  // negative as a signed id
        {0x040B, kLanguageEnglish},             // Finnish
        {0x040C, kLanguageEnglish},             // French
        {0x0409, kLanguageEnglish},
        {0x0000, kLanguageEnglish},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LanguageIndexFor(c.languageId), c.index) << std::hex << c.languageId;
    }
}

TEST(Catalogue, ErrorCaptionByLanguage) {
    EXPECT_STREQ(CatalogueTextIn(kLanguageEnglish, msg::kError), "Error");
    EXPECT_STREQ(CatalogueTextIn(kLanguageTraditionalChinese, msg::kError), "\xBF\xF9\xBB\x7E");
    ResetProfile();
    PROC_PROF.LanguageIndex = kLanguageTraditionalChinese;
    EXPECT_STREQ(CatalogueText(msg::kError), "\xBF\xF9\xBB\x7E");
    // Fields the Chinese block leaves empty stay empty; nothing falls back silently.
    EXPECT_STREQ(CatalogueText(msg::kWarning), "");
    ResetLanguageToEnglish();
    EXPECT_EQ(PROC_PROF.LanguageIndex, kLanguageEnglish);
    EXPECT_STREQ(CatalogueText(msg::kWarning), "Warning");
}

TEST(Catalogue, EnglishTextsAreExact) {
    struct Case {
        int field;
        const char* text;
    };
    const Case cases[] = {
        {0, "Flashmoor "},
        {14, "EXIT"},
        {21, "Error"},
        {22, "Unable to initialize Winsock !\r\nPlease check the network configuration !"},
        {23, "Winsock error"},
        {25, "Ethernet Error"},
        {27,
         "Unable to configure router, router has no response !\r\nThe process will be terminated."},
        {30, "Invalid value, it must be between 0 and "},
        {33, "Unable to configure router, invalid password !"},
        {34, "Password Error"},
        {36, "Protection Error"},
        {54, "Successfully"},
        {57, "Firmware upgrade error !"},
        {60, "Upgrade Firmware Status"},
        {77, "Firmware version are the same !"},
        {78, "Device IP can not be the same with PC IP !"},
        {81, "Upgrade Firmware Successfully !"},
        {82, "Please select a network adapter which connected modem"},
        {83, "Upgrade firmware process :"},
        {85, "can not open INI file !"},
        {90, "Program doesn't support upgrade firmware to "},
        {91, "Warning"},
        {93, "Can not find upgrade version !"},
        {95, "Firmware version compare happen error !"},
        {97, "Can not get current version . Would you continue upgrade process ?"},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(CatalogueTextIn(kLanguageEnglish, c.field), c.text) << c.field;
    }
}

TEST(Catalogue, FixedEnglishTextsAreExact) {
    struct Case {
        const char* got;
        const char* text;
    };
    const Case cases[] = {
        {fixed_msg::kOk, "OK"},
        {fixed_msg::kUpgradeCompleted, "Upgrade completed and please Restart the Device !!!"},
        {fixed_msg::kUpgradeFailed, "Error: Upgrade failed. Please try again !!"},
        {fixed_msg::kCannotOpenRegistryKey, "Error: Can not open registry key !!"},
        {fixed_msg::kCannotStartSockets, "Error: Can not start Windows Sockets function !!"},
        {fixed_msg::kSocketError, "Error: Socket error !!"},
        {fixed_msg::kCannotBindSocket, "Error: Can not bind Socket !!"},
        {fixed_msg::kCannotConnectSocket, "Error: Can not connect Socket !!"},
        {fixed_msg::kCannotListenSocket, "Error: Can not listen Socket !!"},
        {fixed_msg::kCannotReceivePacket, "Error: Can not receive Packet !!"},
        {fixed_msg::kCannotWriteFlash, "Error: Can not Write into Flash !!"},
        {fixed_msg::kCheckAdapter,
         "Error: Please check network adapter IP and default gateway setting and ensure device is "
         "ready !"},
        {fixed_msg::kFtpUser, "Error: Can not build FTP connect (USER) !!"},
        {fixed_msg::kFtpPass, "Error: Can not build FTP connect (PASS) !!"},
        {fixed_msg::kFtpType, "Error: Can not build FTP connect (TYPE) !!"},
        {fixed_msg::kFtpPort, "Error: Can not build FTP connect (PORT) !!"},
        {fixed_msg::kFtpStor, "Error: Can not build FTP connect (STOR) !!"},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(c.got, c.text);
    }
}

TEST(Catalogue, FieldWidthsAndBounds) {
    std::size_t sum = 0;
    for (int field = 0; field < kCatalogueFields; ++field) {
        sum += CatalogueFieldWidth(field);
        for (std::uint16_t language = 0; language < kLanguageCount; ++language) {
            EXPECT_LT(std::strlen(CatalogueTextIn(language, field)), CatalogueFieldWidth(field));
        }
    }
    EXPECT_EQ(sum, kCatalogueBlockSize);
    EXPECT_EQ(CatalogueFieldWidth(35), 200u);
    EXPECT_EQ(CatalogueFieldWidth(21), 16u);
    EXPECT_STREQ(CatalogueTextIn(kLanguageEnglish, kCatalogueFields), "");
    EXPECT_STREQ(CatalogueTextIn(kLanguageEnglish, -1), "");
    EXPECT_STREQ(CatalogueTextIn(kLanguageCount, msg::kError), "");
}

TEST(Catalogue, DeviceIdentityMessageNamesThePrefix) {
    const std::string text = CatalogueTextIn(kLanguageEnglish, msg::kDeviceIdentity);
    const std::string prefix(MakerPrefix());
    EXPECT_NE(text.find(prefix + ":......"), std::string::npos) << text;
    const std::size_t lineBreak = text.find("\r\n");
    ASSERT_NE(lineBreak, std::string::npos);
    EXPECT_EQ(text.find("\r\n", lineBreak + 2), std::string::npos) << "two lines";
    EXPECT_NE(text.find("Upgrade", lineBreak), std::string::npos);
}

}  // namespace
