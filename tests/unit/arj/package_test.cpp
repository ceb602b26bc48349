// The package builder: the layout it demands, the package it writes, the image header.
#include "arj/package.h"

#include <sys/stat.h>

#include "arj/extract.h"
#include "arj_test_util.h"
#include "devsim/fwimage.h"

namespace {

namespace fs = std::filesystem;
using arjtest::Bytes;

void MakeFile(const fs::path& p, std::string_view content) {
    fs::create_directories(p.parent_path());
    arjtest::WriteBytes(p, arjtest::ToBytes(content));
}

// A good firmware tree under `root`.
void MakeTree(const fs::path& root) {
    MakeFile(root / "Firmware/BootCode/boot.bin", "boot");
    MakeFile(root / "Firmware/080902_REL9PB/allftp.txt", "script\r\n");
    std::string image(300000, '\0');
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<char>(i % 251);
    MakeFile(root / "Firmware/080902_REL9PB/1/AnnexA/vxWorks.z", image);
    MakeFile(root / "Firmware/080902_REL9PB/1/AnnexB/vxWorks.z", "b");
    fs::create_directories(root / "Firmware/080902_REL9PB/1/empty");
}

TEST(PackageTree, AcceptsTheLayoutAndNamesThePackage) {
    arjtest::TempDir dir;
    MakeTree(dir.path());
    const pkg::TreeInfo info = pkg::CheckFirmwareTree(dir.path());
    EXPECT_EQ(info.package_name, "080902_REL9PB");
    EXPECT_TRUE(info.warnings.empty());
}

TEST(PackageTree, RefusesBrokenLayouts) {
    struct Case {
        const char* name;
        void (*damage)(const fs::path&);
        const char* message;
    };
    const Case cases[] = {
        {"no-firmware", [](const fs::path& r) { fs::remove_all(r / "Firmware"); }, "no directory"},
        {"no-bootcode", [](const fs::path& r) { fs::remove_all(r / "Firmware/BootCode"); },
         "BootCode"},
        {"no-script",
         [](const fs::path& r) { fs::remove(r / "Firmware/080902_REL9PB/allftp.txt"); },
         "allftp.txt"},
        {"two-packages", [](const fs::path& r) { fs::create_directory(r / "Firmware/other"); },
         "exactly one"},
        {"lower-case-bootcode",  // the tool lists it as a firmware directory
         [](const fs::path& r) { fs::create_directory(r / "Firmware/bootcode"); }, "exactly one"},
        {"symlink",
         [](const fs::path& r) {
             fs::create_symlink("allftp.txt", r / "Firmware/080902_REL9PB/link.txt");
         },
         "symbolic links"},
        {"backslash", [](const fs::path& r) { MakeFile(r / "Firmware/BootCode/a\\b", "x"); },
         "cannot be packaged"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        arjtest::TempDir dir;
        MakeTree(dir.path());
        c.damage(dir.path());
        try {
            pkg::CheckFirmwareTree(dir.path());
            ADD_FAILURE() << "accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

TEST(PackageBuild, WritesArchiveAndExtractorThatRecreateTheTree) {
    for (int method : {0, 4}) {
        SCOPED_TRACE(method);
        arjtest::TempDir dir;
        MakeTree(dir.path() / "tree");
        MakeFile(dir.path() / "fake-arj32", "#!/bin/sh\n");
        pkg::Options options;
        options.method = method;
        options.extractor = dir.path() / "fake-arj32";
        pkg::BuildPackage(dir.path() / "tree", dir.path() / "out", options);

        EXPECT_EQ(arjtest::ReadBytes(dir.path() / "out/e5"), arjtest::ToBytes("#!/bin/sh\n"));
        struct stat st {};
        ASSERT_EQ(stat((dir.path() / "out/e5").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0111, 0111u);

        // Unpacked with the password the tool passes, the Firmware tree comes back whole.
        fs::create_directory(dir.path() / "home");
        auto tree = arj::OpenOutputTree((dir.path() / "home").string());
        arj::FileSource src((dir.path() / "out/files").string());
        arj::ExtractOptions eo;
        eo.password = "mixtures:59317460";
        arj::ExtractArchive(src, *tree, eo);
        for (const auto& f : fs::recursive_directory_iterator(dir.path() / "tree")) {
            const fs::path rel = fs::relative(f.path(), dir.path() / "tree");
            const fs::path got = dir.path() / "home" / rel;
            ASSERT_TRUE(fs::exists(got)) << rel;
            if (f.is_regular_file()) {
                EXPECT_EQ(arjtest::ReadBytes(got), arjtest::ReadBytes(f.path())) << rel;
            }
        }
        EXPECT_TRUE(fs::is_directory(dir.path() / "home/Firmware/080902_REL9PB/1/empty"));

        // And the archive is really garbled: without the password it is refused.
        eo.password.reset();
        EXPECT_THROW(arj::ExtractArchive(src, *tree, eo), arj::Error);
    }
}

TEST(PackageBuild, MissingExtractorWritesNothing) {
    arjtest::TempDir dir;
    MakeTree(dir.path() / "tree");
    pkg::Options options;
    options.extractor = dir.path() / "nowhere";
    EXPECT_THROW(pkg::BuildPackage(dir.path() / "tree", dir.path() / "out", options),
                 std::runtime_error);
    EXPECT_FALSE(fs::exists(dir.path() / "out/files"));
}

TEST(PackageImage, HeaderCarriesTheVersion) {
    arjtest::TempDir dir;
    MakeFile(dir.path() / "payload", "image bytes");
    pkg::WriteFirmwareImage("4.1.0.14", dir.path() / "payload", dir.path() / "vxWorks.z");
    const Bytes image = arjtest::ReadBytes(dir.path() / "vxWorks.z");
    EXPECT_EQ(fwimage::ReadImageVersion(image), std::optional<std::string>("4.1.0.14"));
    EXPECT_EQ(Bytes(image.begin() + fwimage::kHeaderSize, image.end()),
              arjtest::ToBytes("image bytes"));
    EXPECT_THROW(pkg::WriteFirmwareImage("", dir.path() / "payload", dir.path() / "bad"),
                 std::runtime_error);
    EXPECT_FALSE(fs::exists(dir.path() / "bad"));
}

}  // namespace
