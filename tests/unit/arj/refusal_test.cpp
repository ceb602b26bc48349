// SPDX-License-Identifier: Apache-2.0
// What the extractor refuses, and that a refusal writes nothing under a final name.
#include <functional>

#include "arj/error.h"
#include "arj/extract.h"
#include "arj/writer.h"
#include "arj_test_util.h"

namespace {

using arj::ErrorKind;
using arjtest::Bytes;
using arjtest::RawEntry;
using arjtest::RawMain;

RawEntry Good() {
    RawEntry e;
    e.name = "Firmware/good.txt";
    e.data = arjtest::ToBytes("this one is fine\n");
    return e;
}

RawEntry Named(std::string name) {
    RawEntry e;
    e.name = std::move(name);
    e.data = arjtest::ToBytes("payload");
    return e;
}

RawEntry With(std::function<void(RawEntry&)> change) {
    RawEntry e = Named("Firmware/bad.bin");
    change(e);
    return e;
}

Bytes Garbled(const Bytes& plain, std::uint8_t modifier, std::string_view pw) {
    Bytes b = plain;
    for (std::size_t i = 0; i < b.size(); ++i) {
        b[i] ^= static_cast<std::uint8_t>(modifier + static_cast<std::uint8_t>(pw[i % pw.size()]));
    }
    return b;
}

RawEntry GarbledEntry() {
    RawEntry e = Named("Firmware/secret.bin");
    const Bytes plain = e.data;
    e.flags = arj::flag::kGarbled;
    e.data = Garbled(plain, e.modifier, "right");
    e.crc = arj::Crc32::Of(plain);
    return e;
}

// Method-4 data for a compressible text, for the cases that damage compressed data.
RawEntry Compressed(std::size_t keep) {
    std::string text;
    for (int i = 0; i < 400; ++i) text += "compressible line " + std::to_string(i % 10) + "\n";
    const Bytes plain = arjtest::ToBytes(text);
    Bytes packed = arj::CompressFastest(plain);
    packed.resize(std::min(packed.size(), keep));
    RawEntry e = Named("Firmware/packed.txt");
    e.method = 4;
    e.data = packed;
    e.original_size = static_cast<std::int64_t>(plain.size());
    e.crc = arj::Crc32::Of(plain);
    return e;
}

struct Case {
    std::string name;
    Bytes archive;
    std::optional<std::string> password;
    ErrorKind kind;
    std::string message;  // a part of the error text
};

std::vector<Case> Cases() {
    const RawMain plain;
    const RawMain garbled{0x11, 0, 1, 0};
    auto one = [&](RawEntry bad, RawMain m = {}) { return arjtest::BuildRaw(m, {Good(), bad}); };
    std::vector<Case> c = {
        {"absolute", one(Named("/etc/evil")), {}, ErrorKind::kUnsafe, "absolute path"},
        {"absolute-backslash", one(Named("\\evil")), {}, ErrorKind::kUnsafe, "absolute path"},
        {"drive-letter", one(Named("C:\\evil.txt")), {}, ErrorKind::kUnsafe, "drive letter"},
        {"drive-relative", one(Named("c:evil.txt")), {}, ErrorKind::kUnsafe, "drive letter"},
        {"dotdot", one(Named("Firmware/../../evil")), {}, ErrorKind::kUnsafe, "\"..\""},
        {"dotdot-backslash", one(Named("..\\evil")), {}, ErrorKind::kUnsafe, "\"..\""},
        {"dotdot-inner", one(Named("a\\..\\b")), {}, ErrorKind::kUnsafe, "\"..\""},
        {"empty-name", one(Named("./")), {}, ErrorKind::kUnsafe, "names no file"},
        {"file-and-directory",
         arjtest::BuildRaw(plain, {Named("Firmware/x"), Named("Firmware/x/y")}),
         {},
         ErrorKind::kUnsafe,
         "both a file and a directory"},
        // The directory may come first; of two such files the first in byte order is named.
        {"files-and-directories",
         arjtest::BuildRaw(plain, {Named("Firmware/x/y"), Named("Firmware/x"),
                                   Named("Firmware/w/v"), Named("Firmware/w")}),
         {},
         ErrorKind::kUnsafe,
         "member \"Firmware/w\" is both a file and a directory"},
        {"multi-volume-archive",
         one(Named("Firmware/a"), {0x14, 0, 0, 0}),
         {},
         ErrorKind::kUnsupported,
         "multi-volume"},
        {"volume-continues",
         one(With([](RawEntry& e) { e.flags = arj::flag::kVolume; })),
         {},
         ErrorKind::kUnsupported,
         "volumes"},
        {"volume-continued",
         one(With([](RawEntry& e) { e.flags = arj::flag::kExtFile; })),
         {},
         ErrorKind::kUnsupported,
         "volumes"},
        {"gost-encryption", one(GarbledEntry(), {0x11, 0, 2, 0}), std::string("right"),
         ErrorKind::kUnsupported, "encryption version 2"},
        {"gost40-encryption", one(GarbledEntry(), {0x11, 0, 4, 0}), std::string("right"),
         ErrorKind::kUnsupported, "encryption version 4"},
        {"secured",
         one(Named("Firmware/a"), {0x50, 0, 0, 0}),
         {},
         ErrorKind::kUnsupported,
         "secured"},
        {"chapters",
         one(Named("Firmware/a"), {0x10, 0, 0, 1}),
         {},
         ErrorKind::kUnsupported,
         "chapter"},
        {"hollow",
         one(With([](RawEntry& e) {
             e.method = 9;
             e.data.clear();
             e.original_size = 100;
         })),
         {},
         ErrorKind::kUnsupported,
         "hollow"},
        {"unknown-method",
         one(With([](RawEntry& e) { e.method = 5; })),
         {},
         ErrorKind::kUnsupported,
         "unknown method"},
        {"symlink",
         one(With([](RawEntry& e) {
             e.file_type = 6;
             e.data.clear();
         })),
         {},
         ErrorKind::kUnsupported,
         "links"},
        {"newer-version",
         one(With([](RawEntry& e) { e.min_version = 12; })),
         {},
         ErrorKind::kUnsupported,
         "newer"},
        {"no-password", one(GarbledEntry(), garbled), {}, ErrorKind::kUnsupported, "password"},
        {"wrong-password", one(GarbledEntry(), garbled), std::string("wrong"), ErrorKind::kBadData,
         "wrong password"},
        {"data-crc",
         one(With([](RawEntry& e) { e.crc = 0x12345678; })),
         {},
         ErrorKind::kBadData,
         "CRC error"},
        {"stored-size",
         one(With([](RawEntry& e) { e.original_size = 3; })),
         {},
         ErrorKind::kCorrupt,
         "size"},
        {"compressed-cut", one(Compressed(40)), {}, ErrorKind::kBadData, "ends early"},
        {"compressed-garbage",
         one(With([](RawEntry& e) {
             e.method = 1;
             e.data = Bytes(64, 0xA5);
             e.original_size = 500;
         })),
         {},
         ErrorKind::kBadData,
         ""},
    };

    // Damage to the structure itself.
    Bytes bad_header = one(Named("Firmware/a"));
    bad_header[bad_header.size() - 20] ^= 0x01;  // inside the last name: its header CRC fails
    c.push_back({"header-crc", bad_header, {}, ErrorKind::kCorrupt, "header CRC"});
    Bytes too_big = one(Named("Firmware/a"));
    arjtest::Put(too_big, 2, 2601, 2);
    c.push_back({"header-size", too_big, {}, ErrorKind::kCorrupt, "too large"});
    c.push_back({"not-arj",
                 arjtest::ToBytes("PK\3\4 not an arj archive"),
                 {},
                 ErrorKind::kCorrupt,
                 "no ARJ header"});
    Bytes short_header =
        arjtest::BuildRaw(plain, {With([](RawEntry& e) { e.first_hdr_size = 20; })});
    c.push_back({"short-header", short_header, {}, ErrorKind::kCorrupt, "header size"});

    // Truncation anywhere: in the main header, in a file header, in data, before the end marker.
    const Bytes whole = arjtest::BuildRaw(plain, {Good(), Compressed(100000)});
    const std::size_t main_end = 4 + 34 + 10 + 4 + 2;
    for (std::size_t at : {std::size_t{0}, std::size_t{3}, std::size_t{20}, main_end, main_end + 10,
                           main_end + 80, whole.size() - 30, whole.size() - 4, whole.size() - 1}) {
        c.push_back({"truncated-" + std::to_string(at),
                     Bytes(whole.begin(), whole.begin() + at),
                     {},
                     ErrorKind::kTruncated,
                     "truncated"});
    }
    return c;
}

TEST(ArjRefusal, EachCaseIsRefusedAndLeavesNoFile) {
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        arjtest::TempDir dir;
        auto tree = arj::OpenOutputTree(dir.path().string());
        arj::MemorySource src(c.archive);
        arj::ExtractOptions options;
        options.password = c.password;
        try {
            arj::ExtractArchive(src, *tree, options);
            ADD_FAILURE() << "extracted";
        } catch (const arj::Error& e) {
            EXPECT_EQ(e.kind(), c.kind) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
        // Not even the good member before the bad one, and no temporary left over.
        for (const auto& f : std::filesystem::recursive_directory_iterator(dir.path())) {
            EXPECT_TRUE(f.is_directory()) << f.path();
        }
    }
}

TEST(ArjRefusal, ExitCodesFollowArj) {
    EXPECT_EQ(arj::ExitCodeFor(ErrorKind::kBadData), 3);
    EXPECT_EQ(arj::ExitCodeFor(ErrorKind::kUnsafe), 2);
    EXPECT_EQ(arj::ExitCodeFor(ErrorKind::kTruncated), 2);
}

TEST(ArjRefusal, HollowEntryFromArj) {
    const Bytes bytes = arjtest::ReadBytes(arjtest::Fixture("hollow.arj"));
    arj::MemorySource src(bytes);
    EXPECT_THROW(arj::CheckExtractable(arj::ReadArchive(src), false), arj::Error);
}

struct PathCase {
    const char* name;
    std::vector<std::string> parts;  // empty: refused
};

TEST(ArjMemberPath, SplitsOnBothSeparatorsAndRefusesEscapes) {
    const PathCase cases[] = {
        {"Firmware/a/b.txt", {"Firmware", "a", "b.txt"}},
        {"Firmware\\a\\b.txt", {"Firmware", "a", "b.txt"}},
        {"./x/./y.txt", {"x", "y.txt"}},
        {"x//y", {"x", "y"}},
        {"dir/", {"dir"}},
        {"..a/b..", {"..a", "b.."}},
        {"", {}},
        {"/abs", {}},
        {"\\abs", {}},
        {"C:x", {}},
        {"x/a:b", {}},
        {"..", {}},
        {"x/..", {}},
        {"x\\..\\..\\y", {}},
        {".", {}},
    };
    for (const PathCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.parts.empty()) {
            EXPECT_THROW(arj::SplitMemberPath(c.name), arj::Error);
        } else {
            EXPECT_EQ(arj::SplitMemberPath(c.name), c.parts);
        }
    }
}

}  // namespace
