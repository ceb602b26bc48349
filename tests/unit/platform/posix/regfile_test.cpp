// SPDX-License-Identifier: Apache-2.0
#include "platform/posix/regfile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/posix_support.h"

namespace {

using plat::posix::ParseRegFile;
using plat::posix::RegKeyNode;
using plat::posix::RegTree;
using plat::posix::RegValue;
using testing_support::Encode;

using Bytes = std::vector<std::uint8_t>;
using namespace std::string_literals;

Bytes B(std::string_view s) {
    return Bytes(s.begin(), s.end());
}

// How a file reaches the parser: the header it carries and the bytes it is written in.
struct Layout {
    const char* label;
    bool unicode;          // "Windows Registry Editor Version 5.00"
    const char* encoding;  // of the whole file
    const char* bom;
};
constexpr Layout kAnsi{"REGEDIT4", false, "ISO-8859-1", ""};
constexpr Layout kUtf16{"5.00 UTF-16LE", true, "UTF-16LE", "\xFF\xFE"};
constexpr Layout kUtf8{"5.00 UTF-8", true, "UTF-8", ""};
constexpr Layout kUtf8Bom{"5.00 UTF-8 BOM", true, "UTF-8", "\xEF\xBB\xBF"};
constexpr Layout kLayouts[] = {kAnsi, kUtf16, kUtf8, kUtf8Bom};

// A file with one key, HKEY_LOCAL_MACHINE\Software\T, holding `body` (UTF-8 source text, lines
// separated by CRLF as regedit writes them).
Bytes MakeFile(const Layout& layout, const std::string& body) {
    std::string text =
        std::string(layout.unicode ? "Windows Registry Editor Version 5.00" : "REGEDIT4") +
        "\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\T]\r\n" + body + "\r\n\r\n";
    return Encode(text, layout.encoding, layout.bom);
}

// The hex list of a text list as each format writes it: ANSI bytes for REGEDIT4, UTF-16LE for
// 5.00. Only ASCII texts here.
std::string HexTexts(bool unicode, const std::vector<std::string>& texts, bool list) {
    std::string out;
    auto add = [&](unsigned char c) {
        static const char* digits = "0123456789abcdef";
        if (!out.empty()) {
            out += ',';
        }
        out += digits[c >> 4];
        out += digits[c & 15];
    };
    auto addChar = [&](unsigned char c) {
        add(c);
        if (unicode) {
            add(0);
        }
    };
    for (const std::string& t : texts) {
        for (char c : t) {
            addChar(static_cast<unsigned char>(c));
        }
        addChar(0);
    }
    if (list) {
        addChar(0);
    }
    return out;
}

struct ValueCase {
    const char* label;
    std::string body4;  // the value lines in a REGEDIT4 file
    std::string body5;  // the same in a 5.00 file; empty: as body4
    const char* name;
    std::uint32_t type;
    Bytes expected;  // what the narrow interface returns
};

std::vector<ValueCase> ValueCases() {
    std::string list4 = HexTexts(false, {"10.0.0.5", "10.0.0.6"}, true);
    std::string list5 = HexTexts(true, {"10.0.0.5", "10.0.0.6"}, true);
    // Continue each list after its 12th byte, the way regedit wraps long lines.
    auto wrap = [](std::string hex) { return hex.insert(36, "\\\r\n  "); };
    return {
        {"text with escapes", R"("Path"="C:\\Windows\\inf \"q\" \n")", "", "Path", 1,
         B("C:\\Windows\\inf \"q\" \\n\0"s)},
        {"empty text", R"("E"="")", "", "E", 1, Bytes{0}},
        {"default value", R"(@="dflt")", "", "", 1, B("dflt\0"s)},
        {"value named @ is not the default", R"("@"="at")", "", "@", 1, B("at\0"s)},
        {"blanks around =", "\"Sp\" = \"x\"", "", "Sp", 1, B("x\0"s)},
        {"text over two lines", "\"S\"=\"one\r\ntwo\"", "", "S", 1, B("one\r\ntwo\0"s)},
        {"dword", R"("D"=dword:000005dc)", "", "D", 4, Bytes{0xdc, 0x05, 0, 0}},
        {"dword upper case", R"("D"=dword:FFFFFFFE)", "", "D", 4, Bytes{0xfe, 0xff, 0xff, 0xff}},
        {"binary", R"("Bin"=hex:01,02,ab,FF)", "", "Bin", 3, Bytes{1, 2, 0xab, 0xff}},
        {"empty binary", R"("Bin"=hex:)", "", "Bin", 3, Bytes{}},
        {"binary across lines with a comment line", "\"Bin\"=hex:01,02,\\\r\n; note\r\n  03", "",
         "Bin", 3, Bytes{1, 2, 3}},
        {"text list", "\"IPAddress\"=hex(7):" + list4, "\"IPAddress\"=hex(7):" + list5, "IPAddress",
         7,
         B("10.0.0.5\0"
           "10.0.0.6\0\0"s)},
        {"text list across lines", "\"IPAddress\"=hex(7):" + wrap(list4),
         "\"IPAddress\"=hex(7):" + wrap(list5), "IPAddress", 7,
         B("10.0.0.5\0"
           "10.0.0.6\0\0"s)},
        {"empty text list", "\"L\"=hex(7):00", "\"L\"=hex(7):00,00", "L", 7, Bytes{0}},
        {"expandable text", "\"X\"=hex(2):" + HexTexts(false, {"%a%\\b"}, false),
         "\"X\"=hex(2):" + HexTexts(true, {"%a%\\b"}, false), "X", 2, B("%a%\\b\0"s)},
        {"type 0 kept as bytes", R"("N"=hex(0):00,61,00)", "", "N", 0, Bytes{0, 0x61, 0}},
        {"type b kept as bytes", R"("Q"=hex(b):01,00,00,00,00,00,00,00)", "", "Q", 0xb,
         Bytes{1, 0, 0, 0, 0, 0, 0, 0}},
        {"comment after the data", R"("D"=dword:00000001 ; one)", "", "D", 4, Bytes{1, 0, 0, 0}},
        {"a later value replaces an earlier one", "\"D\"=dword:1\r\n\"d\"=dword:2", "", "D", 4,
         Bytes{2, 0, 0, 0}},
    };
}

TEST(RegFileParse, EachKindOfValueInEachLayout) {
    for (const ValueCase& c : ValueCases()) {
        for (const Layout& layout : kLayouts) {
            SCOPED_TRACE(std::string(c.label) + " / " + layout.label);
            const std::string& body = layout.unicode && !c.body5.empty() ? c.body5 : c.body4;
            RegTree tree;
            std::string error;
            ASSERT_TRUE(ParseRegFile(MakeFile(layout, body), tree, error)) << error;
            const RegKeyNode* key = tree.Find("Software\\T");
            ASSERT_NE(key, nullptr);
            const RegValue* value = key->FindValue(c.name);
            ASSERT_NE(value, nullptr);
            EXPECT_EQ(value->type, c.type);
            EXPECT_EQ(value->data, c.expected);
        }
    }
}

TEST(RegFileParse, NonAsciiTextsComeOutInTheNarrowEncoding) {
    // "réseau": ANSI bytes stay as written; the Unicode format's texts, quoted or as UTF-16LE
    // hex lists, come out as UTF-8.
    const std::string text = "\"T\"=\"r\xC3\xA9seau\"\r\n\"L\"=hex(7):72,00,e9,00,00,00,00,00";
    struct Case {
        Layout layout;
        Bytes quoted;
    } cases[] = {
        {kAnsi, B("r\xE9seau\0"s)},
        {kUtf16, B("r\xC3\xA9seau\0"s)},
        {kUtf8, B("r\xC3\xA9seau\0"s)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.layout.label);
        RegTree tree;
        std::string error;
        ASSERT_TRUE(ParseRegFile(MakeFile(c.layout, text), tree, error)) << error;
        const RegKeyNode* key = tree.Find("Software\\T");
        ASSERT_NE(key, nullptr);
        EXPECT_EQ(key->FindValue("T")->data, c.quoted);
        if (c.layout.unicode) {
            EXPECT_EQ(key->FindValue("L")->data, B("r\xC3\xA9\0\0"s));
        }
    }
}

TEST(RegFileParse, KeysAndTheirOrder) {
    const std::string text =
        "REGEDIT4\r\n\r\n"
        "[HKEY_LOCAL_MACHINE\\A\\Second]\r\n"
        "[HKEY_CURRENT_USER\\A\\Elsewhere]\r\n"
        "\"Dropped\"=\"x\"\r\n"
        "[hkey_local_machine\\A\\First]\r\n"
        "\"V\"=\"1\"\r\n"
        "[HKEY_LOCAL_MACHINE\\a\\second\\Deep\\Deeper]\r\n"
        "[HKEY_LOCAL_MACHINE\\A\\Gone]\r\n"
        "\"W\"=\"2\"\r\n"
        "[-HKEY_LOCAL_MACHINE\\A\\Gone]\r\n"
        "\"AfterDeletion\"=\"3\"\r\n"
        "[HKEY_LOCAL_MACHINE\\A\\First]\r\n"
        "\"V\"=-\r\n"
        "\"U\"=\"4\"\r\n";
    RegTree tree;
    std::string error;
    ASSERT_TRUE(ParseRegFile(B(text), tree, error)) << error;
    ASSERT_EQ(tree.root.subkeys.size(), 1u);
    const RegKeyNode& a = tree.root.subkeys[0];
    ASSERT_EQ(a.subkeys.size(), 2u);         // "Gone" was deleted, "Elsewhere" is another root
    EXPECT_EQ(a.subkeys[0].name, "Second");  // as first named, not as last spelt
    EXPECT_EQ(a.subkeys[1].name, "First");
    EXPECT_NE(tree.Find("A\\SECOND\\deep\\DEEPER"), nullptr);
    const RegKeyNode* first = tree.Find("a\\first");
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(first->values.size(), 1u);  // "V" deleted, values of a second section added
    EXPECT_EQ(first->values[0].name, "U");
    EXPECT_EQ(tree.Find("A\\Gone"), nullptr);
    EXPECT_EQ(tree.Find("A\\\\First"), nullptr);
    EXPECT_EQ(tree.Find(""), &tree.root);
}

TEST(RegFileParse, FaultsAreReportedWithTheirLine) {
    struct Case {
        const char* label;
        std::string text;
        const char* where;
    } cases[] = {
        {"no header", "[HKEY_LOCAL_MACHINE\\A]\r\n", "line 1"},
        {"wrong header", "REGEDIT5\r\n", "line 1"},
        {"bad hex byte", "REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\A]\r\n\"B\"=hex:01,zz\r\n", "line 3"},
        {"text not closed", "REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\A]\r\n\"S\"=\"abc\r\n", "line 3"},
        {"name not closed", "REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\A]\r\n\"S=\"abc\"\r\n", "line 3"},
        {"dword too long", "REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\A]\r\n\"D\"=dword:123456789\r\n",
         "line 3"},
        {"unknown data", "REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\A]\r\n\"Q\"=qword:1\r\n", "line 3"},
        {"continuation at the end", "REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\A]\r\n\"B\"=hex:01,\\\r\n",
         "line 3"},
        {"key line not closed", "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\A\r\n", "line 3"},
        {"empty key name", "REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\A\\\\B]\r\n", "line 2"},
        {"stray text", "REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\A]\r\nhello\r\n", "line 3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        RegTree tree;
        std::string error;
        EXPECT_FALSE(ParseRegFile(B(c.text), tree, error));
        EXPECT_NE(error.find(c.where), std::string::npos) << error;
    }
    // A value before any key belongs nowhere and is dropped, as regedit drops it.
    RegTree tree;
    std::string error;
    EXPECT_TRUE(ParseRegFile(B("REGEDIT4\r\n\"V\"=\"x\"\r\n"), tree, error)) << error;
    EXPECT_TRUE(tree.root.values.empty());
    // Big-endian UTF-16 is not what regedit writes.
    EXPECT_FALSE(ParseRegFile(
        Encode("Windows Registry Editor Version 5.00\r\n", "UTF-16BE", "\xFE\xFF"), tree, error));
}

// The committed exports, in the byte layout regedit writes.
class RegFileFixture : public ::testing::TestWithParam<const char*> {};

TEST_P(RegFileFixture, ReadsTheExport) {
    RegTree tree;
    std::string error;
    ASSERT_TRUE(ParseRegFile(testing_support::ReadBytes(testing_support::FixturePath(GetParam())),
                             tree, error))
        << error;
    bool ansi = std::string(GetParam()) == "registry/net4.reg";

    ASSERT_EQ(tree.root.subkeys.size(), 1u);  // the other root's key is not there
    const RegKeyNode* interfaces =
        tree.Find("System\\CurrentControlSet\\Services\\Tcpip\\Parameters\\Interfaces");
    ASSERT_NE(interfaces, nullptr);
    ASSERT_EQ(interfaces->subkeys.size(), 2u);
    EXPECT_EQ(interfaces->subkeys[0].name, "{BBBBBBBB-0000-0000-0000-000000000002}");
    EXPECT_EQ(interfaces->subkeys[1].name, "{AAAAAAAA-0000-0000-0000-000000000001}");

    const RegKeyNode& dhcp = interfaces->subkeys[0];
    EXPECT_EQ(dhcp.FindValue("EnableDHCP")->data, (Bytes{1, 0, 0, 0}));
    EXPECT_EQ(dhcp.FindValue("DhcpIPAddress")->data, B("192.168.1.11\0"s));
    EXPECT_EQ(dhcp.FindValue("DhcpDefaultGateway")->data, B("192.168.1.254\0\0"s));
    const RegKeyNode& fixed = interfaces->subkeys[1];
    EXPECT_EQ(fixed.FindValue("IPAddress")->data, B("10.0.0.5\0"
                                                    "10.0.0.6\0\0"s));
    EXPECT_EQ(fixed.FindValue("SearchList")->data,
              B("example.test\0lab.example.test\0corp.example.test\0\0"s));
    EXPECT_EQ(fixed.FindValue("Mtu")->data, (Bytes{0xdc, 0x05, 0, 0}));

    const RegKeyNode* adapters = tree.Find(
        "SYSTEM\\CurrentControlSet\\Control\\Class\\{4d36e972-e325-11ce-bfc1-08002be10318}");
    ASSERT_NE(adapters, nullptr);
    ASSERT_EQ(adapters->subkeys.size(), 2u);
    EXPECT_EQ(adapters->subkeys[0].name, "0001");
    const RegKeyNode& card = adapters->subkeys[0];
    std::string desc =
        ansi ? "Carte r\xE9seau \"Fast\" Ethernet" : "Carte r\xC3\xA9seau \"Fast\" Ethernet";
    desc.push_back('\0');
    EXPECT_EQ(card.FindValue("DriverDesc")->data, B(desc));
    EXPECT_EQ(card.FindValue("")->data, B("Default text\0"s));
    EXPECT_EQ(card.FindValue("MatchingDeviceId")->data, B("pci\\ven_10ec&dev_8139\0"s));
    EXPECT_EQ(card.FindValue("InstallPath")->type, 2u);
    EXPECT_EQ(card.FindValue("InstallPath")->data, B("%SystemRoot%\\inf\0"s));
    EXPECT_EQ(card.FindValue("Binary")->data, (Bytes{1, 2, 0xab, 0xff}));
    EXPECT_EQ(card.FindValue("NoneKind")->data, (Bytes{0xde, 0xad}));
    EXPECT_EQ(card.FindValue("Quad")->type, 0xbu);
    EXPECT_EQ(card.FindValue("Quad")->data, (Bytes{1, 0, 0, 0, 0, 0, 0, 0}));
}

INSTANTIATE_TEST_SUITE_P(Exports, RegFileFixture,
                         ::testing::Values("registry/net5.reg", "registry/net5-utf8.reg",
                                           "registry/net4.reg"));

TEST(RegFileParse, Utf16LoneSurrogateBecomesQuestionMark) {
    Bytes units{0x41, 0, 0x00, 0xD8, 0x42, 0, 0x3D, 0xD8, 0x00, 0xDE};  // A, lone, B, U+1F600
    EXPECT_EQ(plat::posix::Utf16LeToUtf8(units), "A?B\xF0\x9F\x98\x80");
}

}  // namespace
