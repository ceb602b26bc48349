// SPDX-License-Identifier: Apache-2.0
// The decoder against archives made by ARJ itself, and the writer/decoder round trip.
#include <cstdlib>
#include <ctime>
#include <random>

#include "arj/error.h"
#include "arj/format.h"
#include "arj/source.h"
#include "arj/writer.h"
#include "arj_test_util.h"

namespace {

using arjtest::Bytes;

Bytes BootText() {
    std::string s;
    for (int n = 1; n <= 40; ++n) s += "Flashmoor fixture line " + std::to_string(n) + "\n";
    return arjtest::ToBytes(s);
}

Bytes DataBin() {
    Bytes b(1000);
    for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(i * 7 + i / 3);
    return b;
}

Bytes Decode(arj::Source& src, const arj::Entry& e, std::string_view password) {
    arjtest::VectorSink sink;
    arj::DecodeEntry(src, e, password, sink);
    return std::move(sink.data);
}

TEST(ArjCrc, MatchesTheStandardCheckValue) {
    EXPECT_EQ(arj::Crc32::Of(arjtest::ToBytes("123456789")), 0xCBF43926u);
    // Fed in odd pieces, the same value.
    arj::Crc32 c;
    c.Update(arjtest::ToBytes("12"));
    c.Update(arjtest::ToBytes("34567"));
    c.Update(arjtest::ToBytes("89"));
    EXPECT_EQ(c.Value(), 0xCBF43926u);
}

struct FixtureCase {
    const char* file;
    const char* password;
    std::uint8_t method;
    bool unix_host;
};

class ArjFixture : public testing::TestWithParam<FixtureCase> {
  protected:
    void SetUp() override {
        // DOS-host stamps are local time; the fixtures were made under UTC.
        setenv("TZ", "UTC", 1);
        tzset();
    }
};

TEST_P(ArjFixture, DecodesWhatArjWrote) {
    const FixtureCase& c = GetParam();
    const Bytes bytes = arjtest::ReadBytes(arjtest::Fixture(c.file));
    ASSERT_FALSE(bytes.empty()) << arjtest::Fixture(c.file);
    arj::MemorySource src(bytes);
    const arj::Archive a = arj::ReadArchive(src);
    ASSERT_NO_THROW(arj::CheckExtractable(a, *c.password != 0));
    ASSERT_EQ(a.entries.size(), 2u);

    const arj::Entry& text = a.entries[0];
    const arj::Entry& bin = a.entries[1];
    EXPECT_EQ(text.name, "Firmware/BootCode/boot.txt");
    EXPECT_EQ(bin.name, "Firmware/pkg/data.bin");
    EXPECT_EQ(text.method, c.method);
    EXPECT_EQ(text.garbled(), *c.password != 0);
    EXPECT_EQ(Decode(src, text, c.password), BootText());
    EXPECT_EQ(Decode(src, bin, c.password), DataBin());
    if (c.unix_host) {
        EXPECT_EQ(text.UnixMtime(), 1704164645);
        EXPECT_EQ(text.Permissions(), 0644);
        EXPECT_EQ(bin.Permissions(), 0755);
    } else {
        EXPECT_EQ(text.UnixMtime(), 1704164644);  // DOS stamps keep even seconds
        EXPECT_EQ(text.Permissions(), -1);
    }
}

INSTANTIATE_TEST_SUITE_P(DebianArj, ArjFixture,
                         testing::Values(FixtureCase{"m1.arj", "", 1, true},
                                         FixtureCase{"m2.arj", "", 2, true},
                                         FixtureCase{"m3.arj", "", 3, true},
                                         FixtureCase{"m4.arj", "", 4, true},
                                         FixtureCase{"m1-garbled.arj", "pw", 1, true},
                                         FixtureCase{"m4-garbled.arj", "pw", 4, true},
                                         FixtureCase{"short-headers.arj", "", 1, true},
                                         FixtureCase{"dos-host.arj", "", 1, false}),
                         [](const testing::TestParamInfo<FixtureCase>& p) {
                             std::string n = p.param.file;
                             for (char& ch : n) {
                                 if (!isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             }
                             return n;
                         });

// The garbled bytes of ARJ's own example: sixteen zero bytes, modifier 0xFA, password
// "password"; each key byte is modifier + password byte, restarting with every entry.
TEST(ArjGarble, KeyIsModifierPlusPasswordByte) {
    const Bytes stored = {0x6a, 0x5b, 0x6d, 0x6d, 0x71, 0x69, 0x6c, 0x5e,
                          0x6a, 0x5b, 0x6d, 0x6d, 0x71, 0x69, 0x6c, 0x5e};
    arjtest::RawEntry e;
    e.flags = arj::flag::kGarbled;
    e.modifier = 0xFA;
    e.data = stored;
    e.crc = 0xECBB4B55;  // of sixteen zeros
    arjtest::RawEntry second = e;
    second.name = "Firmware/second.bin";
    const Bytes archive = arjtest::BuildRaw({0x11, 0, 1, 0}, {e, second});
    arj::MemorySource src(archive);
    const arj::Archive a = arj::ReadArchive(src);
    for (const arj::Entry& entry : a.entries)
        EXPECT_EQ(Decode(src, entry, "password"), Bytes(16, 0));
    EXPECT_THROW(Decode(src, a.entries[0], "passwore"), arj::Error);
}

Bytes Random(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto& x : b) x = static_cast<std::uint8_t>(rng());
    return b;
}

// Shapes that exercise the method-4 code paths: the shortest inputs, the longest matches, all
// byte values, incompressible data, and repeats near the largest distance.
std::vector<std::pair<std::string, Bytes>> Shapes() {
    std::vector<std::pair<std::string, Bytes>> s;
    s.emplace_back("empty", Bytes{});
    s.emplace_back("one", Bytes{0x41});
    s.emplace_back("three", Bytes{1, 2, 3});
    s.emplace_back("run", Bytes(70000, 'A'));
    Bytes all(256);
    for (int i = 0; i < 256; ++i) all[i] = static_cast<std::uint8_t>(i);
    s.emplace_back("all-bytes", all);
    s.emplace_back("random", Random(200000, 1));
    Bytes far = Random(15790, 2);
    const Bytes head = far;
    far.insert(far.end(), head.begin(), head.end());  // repeats at distance 15,790
    s.emplace_back("far-repeat", far);
    std::string text;
    for (int i = 0; i < 5000; ++i) text += "entry " + std::to_string(i % 97) + " value\n";
    s.emplace_back("text", arjtest::ToBytes(text));
    return s;
}

TEST(ArjRoundTrip, WriterOutputDecodesToTheSameBytes) {
    for (int method : {0, 4}) {
        for (const char* password : {"", "mixtures:59317460"}) {
            arjtest::VectorSink out;
            arj::WriterOptions o;
            o.method = method;
            o.password = password;
            arj::ArchiveWriter w(out, o);
            const auto shapes = Shapes();
            for (const auto& [name, data] : shapes)
                w.AddFile({"Firmware/" + name, 1704164645, 0640}, data);
            w.AddDirectory({"Firmware/dir", 1704164600, 0750});
            w.Finish();

            arj::MemorySource src(out.data);
            const arj::Archive a = arj::ReadArchive(src);
            ASSERT_NO_THROW(arj::CheckExtractable(a, *password != 0));
            ASSERT_EQ(a.entries.size(), shapes.size() + 1);
            for (std::size_t i = 0; i < shapes.size(); ++i) {
                SCOPED_TRACE("method " + std::to_string(method) + " " + shapes[i].first);
                const arj::Entry& e = a.entries[i];
                EXPECT_EQ(e.name, "Firmware/" + shapes[i].first);
                EXPECT_EQ(e.Permissions(), 0640);
                EXPECT_EQ(e.garbled(), *password != 0);
                EXPECT_EQ(Decode(src, e, password), shapes[i].second);
                if (method == 4 && shapes[i].first == "run") {
                    EXPECT_EQ(e.method, 4);
                }
                if (shapes[i].first == "random") {
                    EXPECT_EQ(e.method, 0);  // stored: no gain
                }
            }
            EXPECT_TRUE(a.entries.back().is_directory());
            EXPECT_EQ(a.entries.back().Permissions(), 0750);
        }
    }
}

}  // namespace
