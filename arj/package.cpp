#include "arj/package.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

#include "arj/error.h"
#include "arj/extract.h"
#include "arj/source.h"
#include "arj/writer.h"
#include "devsim/fwimage.h"

namespace pkg {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kFirmwareDir = "Firmware";
constexpr std::string_view kBootCodeDir = "BootCode";
constexpr std::string_view kScriptName = "allftp.txt";
// The tool holds paths in 128-byte buffers: its home directory, a separator and the member path
// must fit in 127 characters. Longer member paths leave too little room for the home directory.
constexpr std::size_t kLongMemberPath = 96;

[[noreturn]] void Fail(const std::string& what) {
    throw std::runtime_error(what);
}

std::vector<std::uint8_t> ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in)
        Fail("cannot open " + p.string());
    std::vector<std::uint8_t> data((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
    if (in.bad())
        Fail("cannot read " + p.string());
    return data;
}

// Writes through a temporary name in the same directory, so `path` is complete or untouched.
class AtomicFile final : public arj::Sink {
  public:
    explicit AtomicFile(fs::path path) : path_(std::move(path)), temp_(path_.string() + ".tmp") {
        out_.open(temp_, std::ios::binary | std::ios::trunc);
        if (!out_)
            Fail("cannot create " + temp_.string());
    }
    ~AtomicFile() override {
        if (!done_) {
            out_.close();
            std::error_code ec;
            fs::remove(temp_, ec);
        }
    }
    void Write(std::span<const std::uint8_t> data) override {
        out_.write(reinterpret_cast<const char*>(data.data()),
                   static_cast<std::streamsize>(data.size()));
        if (!out_)
            Fail("cannot write " + temp_.string());
    }
    void Commit(fs::perms perms) {
        out_.close();
        if (!out_)
            Fail("cannot write " + temp_.string());
        fs::permissions(temp_, perms);
        fs::rename(temp_, path_);
        done_ = true;
    }

  private:
    fs::path path_;
    fs::path temp_;
    std::ofstream out_;
    bool done_ = false;
};

std::uint32_t UnixTime(const fs::path& p) {
    const auto sys = std::chrono::file_clock::to_sys(fs::last_write_time(p));
    const auto secs =
        std::chrono::duration_cast<std::chrono::seconds>(sys.time_since_epoch()).count();
    return secs < 0 ? 0 : static_cast<std::uint32_t>(secs);
}

struct Member {
    std::string name;  // "Firmware/..."
    fs::path path;
    bool directory = false;
};

// Every directory and file under TREE/Firmware, sorted by name so that builds are repeatable.
std::vector<Member> CollectMembers(const fs::path& tree) {
    std::vector<Member> members;
    members.push_back({std::string(kFirmwareDir), tree / kFirmwareDir, true});
    for (const auto& it : fs::recursive_directory_iterator(tree / kFirmwareDir)) {
        const auto status = it.symlink_status();
        const std::string name = std::string(kFirmwareDir) + "/" +
                                 fs::relative(it.path(), tree / kFirmwareDir).generic_string();
        if (name.find_first_of("\\:") != std::string::npos) {
            Fail("file name with '\\' or ':' cannot be packaged: " + name);
        }
        if (fs::is_symlink(status))
            Fail("symbolic links cannot be packaged: " + name);
        if (fs::is_directory(status)) {
            members.push_back({name, it.path(), true});
        } else if (fs::is_regular_file(status)) {
            members.push_back({name, it.path(), false});
        } else {
            Fail("special files cannot be packaged: " + name);
        }
    }
    std::sort(members.begin(), members.end(),
              [](const Member& a, const Member& b) { return a.name < b.name; });
    return members;
}

}  // namespace

TreeInfo CheckFirmwareTree(const fs::path& tree) {
    const fs::path root = tree / kFirmwareDir;
    if (!fs::is_directory(fs::symlink_status(root)))
        Fail("no directory " + root.string());
    if (!fs::is_directory(fs::symlink_status(root / kBootCodeDir))) {
        Fail("no directory " + (root / kBootCodeDir).string());
    }
    TreeInfo info;
    std::vector<std::string> firmware_dirs;
    for (const auto& it : fs::directory_iterator(root)) {
        const std::string name = it.path().filename().string();
        if (fs::is_directory(it.symlink_status()) && name != kBootCodeDir)
            firmware_dirs.push_back(name);
    }
    std::sort(firmware_dirs.begin(), firmware_dirs.end());
    if (firmware_dirs.size() != 1) {
        std::string names;
        for (const auto& n : firmware_dirs) names += " " + n;
        Fail(root.string() + " must hold exactly one firmware directory beside " +
             std::string(kBootCodeDir) + ", found " + std::to_string(firmware_dirs.size()) +
             (names.empty() ? "" : ":" + names));
    }
    info.package_name = firmware_dirs.front();
    const fs::path script = root / info.package_name / kScriptName;
    if (!fs::is_regular_file(fs::symlink_status(script)))
        Fail("no upgrade script " + script.string());

    for (const Member& m : CollectMembers(tree)) {
        if (m.name.size() > kLongMemberPath) {
            info.warnings.push_back(
                "long path (" + std::to_string(m.name.size()) +
                " characters) leaves little room for the tool's directory: " + m.name);
        }
    }
    return info;
}

void WriteFirmwareArchive(const fs::path& tree, const Options& options, arj::Sink& out) {
    arj::WriterOptions wo;
    wo.archive_name = std::string(kArchiveName);
    wo.password = options.password;
    wo.method = options.method;
    wo.created = static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::seconds>(
                                                std::chrono::system_clock::now().time_since_epoch())
                                                .count());
    arj::ArchiveWriter writer(out, wo);
    for (const Member& m : CollectMembers(tree)) {
        arj::MemberInfo info;
        info.name = m.name;
        info.mtime = UnixTime(m.path);
        info.permissions =
            static_cast<std::uint16_t>(fs::status(m.path).permissions() & fs::perms::all);
        if (m.directory) {
            writer.AddDirectory(info);
        } else {
            writer.AddFile(info, ReadFile(m.path));
        }
    }
    writer.Finish();
}

TreeInfo BuildPackage(const fs::path& tree, const fs::path& out_dir, const Options& options) {
    TreeInfo info = CheckFirmwareTree(tree);
    if (options.extractor.empty() || !fs::is_regular_file(options.extractor)) {
        Fail("extractor program not found: " + options.extractor.string());
    }
    fs::create_directories(out_dir);

    const fs::path archive = out_dir / kArchiveRestName;
    {
        AtomicFile file(archive);
        WriteFirmwareArchive(tree, options, file);
        file.Commit(fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                    fs::perms::others_read);
    }
    // What the extractor will be given at run time must decode, with this password.
    try {
        arj::FileSource source(archive.string());
        arj::TestArchive(source, options.password);
    } catch (const arj::Error& e) {
        Fail("the written archive does not check: " + std::string(e.what()));
    }

    AtomicFile extractor(out_dir / kExtractorRestName);
    extractor.Write(ReadFile(options.extractor));
    extractor.Commit(fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                     fs::perms::others_read | fs::perms::others_exec);
    return info;
}

void WriteFirmwareImage(std::string_view version, const fs::path& in, const fs::path& out) {
    const auto payload = ReadFile(in);
    std::vector<std::uint8_t> image;
    try {
        image = fwimage::BuildImage(version, payload);
    } catch (const std::invalid_argument& e) {
        Fail(e.what());
    }
    AtomicFile file(out);
    file.Write(image);
    file.Commit(fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                fs::perms::others_read);
}

}  // namespace pkg
