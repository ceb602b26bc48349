// SPDX-License-Identifier: Apache-2.0
// Extraction into a directory tree: attributes, overwriting, symbolic links in the destination,
// and that a failing archive never leaves a partial file under its final name.
#include "arj/extract.h"

#include <sys/resource.h>
#include <sys/stat.h>

#include "arj/error.h"
#include "arj/writer.h"
#include "arj_test_util.h"

namespace {

namespace fs = std::filesystem;
using arjtest::Bytes;

struct Member {
    std::string name;
    Bytes data;
    std::uint16_t permissions = 0644;
    bool directory = false;
};

Bytes Archive(const std::vector<Member>& members, const std::string& password = "") {
    arjtest::VectorSink out;
    arj::WriterOptions o;
    o.password = password;
    arj::ArchiveWriter w(out, o);
    for (const Member& m : members) {
        if (m.directory) {
            w.AddDirectory({m.name, 1600000000, m.permissions});
        } else {
            w.AddFile({m.name, 1704164645, m.permissions}, m.data);
        }
    }
    w.Finish();
    return out.data;
}

void Extract(const Bytes& archive, const fs::path& dir, std::optional<std::string> password = {}) {
    auto tree = arj::OpenOutputTree(dir.string());
    arj::MemorySource src(archive);
    arj::ExtractOptions options;
    options.password = std::move(password);
    arj::ExtractArchive(src, *tree, options);
}

// The platform's tree, with a destination that has only so many bytes free.
class SmallDisk final : public arj::OutputTree {
  public:
    SmallDisk(const fs::path& dir, std::uint64_t free)
        : tree_(arj::OpenOutputTree(dir.string())), free_(free) {}
    void CheckPath(const arj::MemberPath& p, bool d) override { tree_->CheckPath(p, d); }
    void MakeDirectory(const arj::MemberPath& p) override { tree_->MakeDirectory(p); }
    std::unique_ptr<arj::PendingFile> CreateFile(const arj::MemberPath& p) override {
        return tree_->CreateFile(p);
    }
    void SetDirectoryAttributes(const arj::MemberPath& p, const arj::FileAttributes& a) override {
        tree_->SetDirectoryAttributes(p, a);
    }
    std::optional<std::uint64_t> AvailableBytes() const override { return free_; }

  private:
    std::unique_ptr<arj::OutputTree> tree_;
    std::uint64_t free_;
};

std::vector<std::string> Listing(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& f : fs::recursive_directory_iterator(dir)) {
        names.push_back(fs::relative(f.path(), dir).generic_string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

Bytes Big(std::size_t n) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>((i * 31) ^ (i >> 9));
    return b;
}

TEST(ArjExtract, RestoresContentModesAndTimes) {
    arjtest::TempDir dir;
    const Bytes big = Big(300000);
    Extract(Archive({{"Firmware/run.sh", arjtest::ToBytes("#!/bin/sh\n"), 0755},
                     {"Firmware/sub/secret", arjtest::ToBytes("s"), 0600},
                     {"Firmware/sub/big.bin", big, 0644},
                     {"Firmware/empty", {}, 0644},
                     {"Firmware/sub", {}, 0700, true}},
                    "pw"),
            dir.path(), "pw");
    EXPECT_EQ(
        Listing(dir.path()),
        (std::vector<std::string>{"Firmware", "Firmware/empty", "Firmware/run.sh", "Firmware/sub",
                                  "Firmware/sub/big.bin", "Firmware/sub/secret"}));
    EXPECT_EQ(arjtest::ReadBytes(dir.path() / "Firmware/sub/big.bin"), big);
    EXPECT_TRUE(arjtest::ReadBytes(dir.path() / "Firmware/empty").empty());
    struct stat st {};
    ASSERT_EQ(stat((dir.path() / "Firmware/run.sh").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    EXPECT_EQ(st.st_mtime, 1704164645);
    ASSERT_EQ(stat((dir.path() / "Firmware/sub/secret").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    // Directory attributes are applied after its files were written.
    ASSERT_EQ(stat((dir.path() / "Firmware/sub").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_EQ(st.st_mtime, 1600000000);
}

TEST(ArjExtract, OverwritesExistingFiles) {
    arjtest::TempDir dir;
    fs::create_directories(dir.path() / "Firmware");
    arjtest::WriteBytes(dir.path() / "Firmware/a.txt", arjtest::ToBytes("old old old old"));
    Extract(Archive({{"Firmware/a.txt", arjtest::ToBytes("new")}}), dir.path());
    EXPECT_EQ(arjtest::ReadBytes(dir.path() / "Firmware/a.txt"), arjtest::ToBytes("new"));
}

// The second member fails its CRC (or, garbled with a wrong password, fails to decode): the
// first, complete and correct, must not have replaced the old file either, and no temporary
// file may remain.
TEST(ArjExtract, FailureLeavesNoFileUnderItsFinalName) {
    struct Variant {
        const char* name;
        std::optional<std::string> password;
        bool corrupt_crc;
    };
    for (const Variant& v : {Variant{"crc", std::nullopt, true},
                             Variant{"wrong-password", std::string("wrong"), false}}) {
        SCOPED_TRACE(v.name);
        arjtest::TempDir dir;
        fs::create_directories(dir.path() / "Firmware");
        arjtest::WriteBytes(dir.path() / "Firmware/a.txt", arjtest::ToBytes("old"));
        Bytes archive =
            Archive({{"Firmware/a.txt", arjtest::ToBytes("new")}, {"Firmware/b.bin", Big(200000)}},
                    v.corrupt_crc ? "" : "right");
        if (v.corrupt_crc)
            archive[archive.size() - 100] ^= 0x40;  // in b.bin's data
        try {
            Extract(archive, dir.path(), v.password);
            ADD_FAILURE() << "extracted";
        } catch (const arj::Error& e) {
            EXPECT_EQ(e.kind(), arj::ErrorKind::kBadData) << e.what();
        }
        EXPECT_EQ(Listing(dir.path()), (std::vector<std::string>{"Firmware", "Firmware/a.txt"}));
        EXPECT_EQ(arjtest::ReadBytes(dir.path() / "Firmware/a.txt"), arjtest::ToBytes("old"));
    }
}

TEST(ArjExtract, RefusesSymbolicLinkDirectoryInTheDestination) {
    arjtest::TempDir dir;
    arjtest::TempDir elsewhere;
    fs::create_directory(dir.path() / "out");
    fs::create_directory_symlink(elsewhere.path(), dir.path() / "out/Firmware");
    try {
        Extract(Archive({{"Firmware/x.bin", arjtest::ToBytes("x")}}), dir.path() / "out");
        ADD_FAILURE() << "extracted";
    } catch (const arj::Error& e) {
        EXPECT_EQ(e.kind(), arj::ErrorKind::kUnsafe) << e.what();
        EXPECT_NE(std::string(e.what()).find("symbolic link"), std::string::npos) << e.what();
    }
    EXPECT_TRUE(fs::is_empty(elsewhere.path()));
}

TEST(ArjExtract, ReplacesSymbolicLinkAtTheFileNameWithoutFollowingIt) {
    arjtest::TempDir dir;
    arjtest::TempDir elsewhere;
    const fs::path target = elsewhere.path() / "victim";
    arjtest::WriteBytes(target, arjtest::ToBytes("untouched"));
    fs::create_directories(dir.path() / "Firmware");
    fs::create_symlink(target, dir.path() / "Firmware/a.txt");
    Extract(Archive({{"Firmware/a.txt", arjtest::ToBytes("new")}}), dir.path());
    EXPECT_FALSE(fs::is_symlink(dir.path() / "Firmware/a.txt"));
    EXPECT_EQ(arjtest::ReadBytes(dir.path() / "Firmware/a.txt"), arjtest::ToBytes("new"));
    EXPECT_EQ(arjtest::ReadBytes(target), arjtest::ToBytes("untouched"));
}

TEST(ArjExtract, RefusesToReplaceADirectoryWithAFile) {
    arjtest::TempDir dir;
    fs::create_directories(dir.path() / "Firmware/a.txt");
    EXPECT_THROW(Extract(Archive({{"Firmware/a.txt", arjtest::ToBytes("x")}}), dir.path()),
                 arj::Error);
    EXPECT_TRUE(fs::is_directory(dir.path() / "Firmware/a.txt"));
    EXPECT_EQ(Listing(dir.path()), (std::vector<std::string>{"Firmware", "Firmware/a.txt"}));
}

// An archive may unpack to no more than the bound and the destination's free space; one that
// would is refused from its headers, before a directory is made.
TEST(ArjExtract, RefusesAnArchiveLargerThanTheBoundOrTheFreeSpace) {
    // Headers that claim far more than the data holds: what a damaged or hostile archive says.
    arjtest::RawEntry huge;
    huge.name = "Firmware/huge.bin";
    huge.method = 4;
    huge.data = arjtest::ToBytes("not much data");
    huge.original_size = 200'000'000;
    arjtest::RawEntry huge2 = huge;
    huge2.name = "Firmware/huge2.bin";
    const Bytes claims = arjtest::BuildRaw({}, {huge, huge2});
    const Bytes real = Archive({{"Firmware/a.bin", Big(3000)}, {"Firmware/b.bin", Big(3000)}});
    struct Case {
        const char* name;
        const Bytes& archive;
        std::uint64_t bound;
        std::uint64_t free;
        arj::ErrorKind kind;
        const char* says;
    } cases[] = {
        {"beyond the ceiling", claims, arj::kMaxUnpackedBytes, UINT64_MAX,
         arj::ErrorKind::kUnsupported, "an extraction may write"},
        {"beyond a lower bound", real, 5999, UINT64_MAX, arj::ErrorKind::kUnsupported,
         "more than the 5999 bytes"},
        {"beyond the free space", real, arj::kMaxUnpackedBytes, 5999, arj::ErrorKind::kIo,
         "5999 bytes free"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        arjtest::TempDir dir;
        SmallDisk tree(dir.path(), c.free);
        arj::MemorySource src(c.archive);
        arj::ExtractOptions options;
        options.max_unpacked_bytes = c.bound;
        try {
            arj::ExtractArchive(src, tree, options);
            ADD_FAILURE() << "extracted";
        } catch (const arj::Error& e) {
            EXPECT_EQ(e.kind(), c.kind) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
        }
        EXPECT_TRUE(fs::is_empty(dir.path()));
    }
    // Exactly at both limits is fine.
    arjtest::TempDir dir;
    SmallDisk tree(dir.path(), 6000);
    arj::MemorySource src(real);
    arj::ExtractOptions options;
    options.max_unpacked_bytes = 6000;
    EXPECT_EQ(arj::ExtractArchive(src, tree, options).files, 2u);
}

// The tree holds no descriptor per directory: an archive with more directories than the process
// may open files unpacks all the same.
TEST(ArjExtract, MoreDirectoriesThanDescriptors) {
    constexpr int kDirectories = 400;
    std::vector<Member> members;
    for (int i = 0; i < kDirectories; ++i) {
        const std::string d = "Firmware/d" + std::to_string(i);
        members.push_back({d + "/sub/f.txt", arjtest::ToBytes(std::to_string(i))});
        members.push_back({d, {}, 0750, true});
    }
    const Bytes archive = Archive(members);
    arjtest::TempDir dir;
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit low = saved;
    low.rlim_cur = 128;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    try {
        Extract(archive, dir.path());
    } catch (const arj::Error& e) {
        ADD_FAILURE() << e.what();
    }
    setrlimit(RLIMIT_NOFILE, &saved);
    for (int i = 0; i < kDirectories; i += 57) {
        const fs::path d = dir.path() / ("Firmware/d" + std::to_string(i));
        EXPECT_EQ(arjtest::ReadBytes(d / "sub/f.txt"), arjtest::ToBytes(std::to_string(i)));
        struct stat st {};
        ASSERT_EQ(stat(d.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0750u);
    }
}

}  // namespace
