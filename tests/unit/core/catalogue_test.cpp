#include "firmware/catalogue.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "app/profile.h"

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
        {22, "Unable to initialize Winsock !\r\nPlease check the network configuration !"},
        {27,
         "Unable to configure router, router has no response !\r\nThe process will be "
         "terminated."},
        {30, "Invalid value, it must be between 0 and "},
        {82, "Please select a network adapter which connected modem"},
        {90, "Program doesn't support upgrade firmware to "},
        {97, "Can not get current version . Would you continue upgrade process ?"},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(CatalogueTextIn(kLanguageEnglish, c.field), c.text) << c.field;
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
