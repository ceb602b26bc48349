// SPDX-License-Identifier: Apache-2.0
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
#include "firmware/script_text.h"
#include "firmware/version_names.h"

namespace pkg {
namespace fs = std::filesystem;
namespace {

// This is both the directory scanned below the tree and the first component of each member name,
// so changing it also changes the paths stored in the archive.
constexpr std::string_view kFirmwareDir = "Firmware";
constexpr std::string_view kBootCodeDir = "BootCode";
constexpr std::string_view kScriptName = "allftp.txt";
// The tool holds paths in 128-byte buffers: its home directory, a separator and the member path
// must fit in 127 characters. Longer member paths leave too little room for the home directory.
constexpr std::size_t kLongMemberPath = 96;
// The tool keeps this many script lines and drops the rest.
constexpr std::size_t kMaxScriptEntries = 1000;

// Errors raised here and those thrown by std::filesystem both derive from std::runtime_error, so
// callers can catch that one type. Being noreturn, it can end a branch without a return value.
[[noreturn]] void Fail(const std::string& what) {
    throw std::runtime_error(what);
}

std::vector<std::uint8_t> ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in)
        Fail("cannot open " + p.string());
    // The extra parentheses keep this from being parsed as a function declaration. The whole file
    // is held in memory, and an empty file gives an empty vector.
    std::vector<std::uint8_t> data((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
    if (in.bad())
        Fail("cannot read " + p.string());
    return data;
}

// Writes through a temporary name in the same directory, so `path` is complete or untouched.
class AtomicFile final : public arj::Sink {
  public:
    // The temporary name is fixed, for example "files.tmp" for "files", so truncation discards
    // what an interrupted run left there. It also means that two writers for the same path must
    // not run at once.
    explicit AtomicFile(fs::path path) : path_(std::move(path)), temp_(path_.string() + ".tmp") {
        out_.open(temp_, std::ios::binary | std::ios::trunc);
        if (!out_)
            Fail("cannot create " + temp_.string());
    }
    ~AtomicFile() override {
        // Reached without a commit when an exception unwinds the caller. The file is closed before
        // removal because Windows does not delete a file that the stream still holds open, and the
        // error_code overload keeps a failed removal from throwing out of the destructor.
        if (!done_) {
            out_.close();
            std::error_code ec;
            fs::remove(temp_, ec);
        }
    }
    void Write(std::span<const std::uint8_t> data) override {
        out_.write(reinterpret_cast<const char*>(data.data()),
                   static_cast<std::streamsize>(data.size()));
        // The stream stays in its failed state, so Commit refuses the file even if a caller
        // swallowed this exception.
        if (!out_)
            Fail("cannot write " + temp_.string());
    }
    void Commit(fs::perms perms) {
        // Closing flushes the stream's buffer, so a full disk may show up only here. The state
        // must therefore be tested after the close and before the rename.
        out_.close();
        if (!out_)
            Fail("cannot write " + temp_.string());
        // The mode is set while the file still has its temporary name, so the final name never
        // appears with the default mode.
        fs::permissions(temp_, perms);
        fs::rename(temp_, path_);
        // Set last: if setting the mode or renaming throws, the destructor still removes the
        // temporary file.
        done_ = true;
    }

  private:
    fs::path path_;
    fs::path temp_;
    std::ofstream out_;
    bool done_ = false;
};

std::uint32_t UnixTime(const fs::path& p) {
    // The epoch of file_clock depends on the implementation, so the time is converted to the
    // system clock before seconds are counted.
    const auto sys = std::chrono::file_clock::to_sys(fs::last_write_time(p));
    const auto secs =
        std::chrono::duration_cast<std::chrono::seconds>(sys.time_since_epoch()).count();
    // A time before 1970 becomes 0. Without the clamp, -1 would wrap to 4294967295 and look like a
    // date far in the future.
    return secs < 0 ? 0 : static_cast<std::uint32_t>(secs);
}

// Separates the name the archive stores from the place the data is read from, so sorting and
// messages do not depend on the platform's path form.
struct Member {
    std::string name;  // "Firmware/..."
    fs::path path;
    bool directory = false;
};

// Every directory and file under TREE/Firmware, sorted by name so that builds are repeatable.
// What cannot be packaged goes to `problems`.
std::vector<Member> ScanMembers(const fs::path& tree, std::vector<Finding>& problems) {
    std::vector<Member> members;
    // The top directory is added by hand because the iterator yields only what lies below it.
    members.push_back({std::string(kFirmwareDir), tree / kFirmwareDir, true});
    std::error_code ec;
    auto it = fs::recursive_directory_iterator(tree / kFirmwareDir, ec);
    // The error_code forms make a directory that cannot be listed end the loop instead of
    // throwing; the error is then reported after it, beside the problems already found.
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // The link itself is examined, not its target. Otherwise a link to a directory would pass
        // for a directory, although the iterator does not descend into it.
        const auto status = it->symlink_status();
        // generic_string gives '/' separators on every platform, which the sort, the length check
        // and the archive names rely on.
        const std::string name = std::string(kFirmwareDir) + "/" +
                                 fs::relative(it->path(), tree / kFirmwareDir).generic_string();
        // Tested before the file type so that it covers directories as well as files. POSIX
        // systems allow both characters in a name.
        if (name.find_first_of("\\:") != std::string::npos) {
            problems.push_back({name, 0, "file name with '\\' or ':' cannot be packaged"});
        } else if (fs::is_symlink(status)) {
            problems.push_back({name, 0, "symbolic links cannot be packaged"});
        } else if (fs::is_directory(status)) {
            members.push_back({name, it->path(), true});
        } else if (fs::is_regular_file(status)) {
            members.push_back({name, it->path(), false});
        } else {
            problems.push_back({name, 0, "special files cannot be packaged"});
        }
    }
    if (ec) {
        problems.push_back({std::string(kFirmwareDir), 0, "cannot be listed: " + ec.message()});
    }
    // A directory's name is a prefix of the names below it and so sorts first: "Firmware/a" comes
    // before "Firmware/a/x" even with "Firmware/a-b" between them. The archive thus lists each
    // directory before its contents.
    std::sort(members.begin(), members.end(),
              [](const Member& a, const Member& b) { return a.name < b.name; });
    return members;
}

std::vector<Member> CollectMembers(const fs::path& tree) {
    std::vector<Finding> problems;
    std::vector<Member> members = ScanMembers(tree, problems);
    // Only the first problem is named. BuildPackage has already reported the full list through
    // CheckPackage, so this mainly serves direct calls of WriteFirmwareArchive and trees that
    // changed after the check.
    if (!problems.empty()) {
        Fail(FormatFinding(problems.front()));
    }
    return members;
}

std::string JoinFindings(const std::vector<Finding>& findings) {
    std::string text;
    for (const Finding& f : findings) {
        text += (text.empty() ? "" : "\n") + FormatFinding(f);
    }
    return text;
}

// The layout: Firmware, its BootCode and one firmware directory with its script. Fills the
// package name when there is exactly one firmware directory.
void CheckLayout(const fs::path& tree, CheckResult& result) {
    const fs::path root = tree / kFirmwareDir;
    if (!fs::is_directory(fs::symlink_status(root))) {
        result.problems.push_back({"", 0, "no directory " + root.string()});
        // Nothing below can be examined without this directory. The package name stays empty,
        // which tells CheckPackage to stop too.
        return;
    }
    const std::string firmware(kFirmwareDir);
    if (!fs::is_directory(fs::symlink_status(root / kBootCodeDir))) {
        result.problems.push_back({firmware, 0, "no directory " + std::string(kBootCodeDir)});
    }
    std::vector<std::string> firmware_dirs;
    std::error_code ec;
    // A listing error just leaves the list empty here; ScanMembers below lists the same directory
    // and reports the reason.
    for (const auto& it : fs::directory_iterator(root, ec)) {
        const std::string name = it.path().filename().string();
        // A plain file beside the directories does not count towards the one firmware directory,
        // yet ScanMembers still puts it into the archive.
        if (fs::is_directory(it.symlink_status()) && name != kBootCodeDir)
            firmware_dirs.push_back(name);
    }
    // Directory order is unspecified, so sorting keeps the message stable: directories "b" and "a"
    // give "found 2: a b".
    std::sort(firmware_dirs.begin(), firmware_dirs.end());
    if (firmware_dirs.size() != 1) {
        std::string names;
        for (const auto& n : firmware_dirs) names += " " + n;
        result.problems.push_back({firmware, 0,
                                   "must hold exactly one firmware directory beside " +
                                       std::string(kBootCodeDir) + ", found " +
                                       std::to_string(firmware_dirs.size()) +
                                       (names.empty() ? "" : ":" + names)});
    } else {
        // Set even when the script is missing, so CheckPackage can still judge the name.
        result.package_name = firmware_dirs.front();
        const fs::path script = root / result.package_name / kScriptName;
        if (!fs::is_regular_file(fs::symlink_status(script))) {
            result.problems.push_back({firmware + "/" + result.package_name, 0,
                                       "no upgrade script " + std::string(kScriptName)});
        }
    }
    // The scan adds its own problems to the same result, so links and special files are reported
    // together with layout faults.
    for (const Member& m : ScanMembers(tree, result.problems)) {
        // A path of 97 characters plus the separator leaves 127 - 98 = 29 characters for the home
        // directory.
        if (m.name.size() > kLongMemberPath) {
            result.warnings.push_back(
                {m.name, 0,
                 "long path (" + std::to_string(m.name.size()) +
                     " characters) leaves little room for the tool's directory"});
        }
    }
}

// The catalogue names the tool recognises in a package directory's name.
std::string KnownPackageNames() {
    std::string names;
    for (const KnownVersion& v : kPackageVersions) {
        names += (names.empty() ? "" : ", ") + std::string(v.name);
    }
    return names;
}

// A script line as the tool stores it, and the line of the file it comes from.
struct ScriptEntry {
    // May still carry its line end, which Shown cuts off for messages.
    std::string text;
    int line = 0;
};

// An entry without its line end, control characters replaced, for a message.
std::string Shown(std::string_view entry) {
    std::string shown(entry.substr(0, entry.find_first_of("\r\n")));
    for (char& c : shown) {
        // The cast matters where char is signed: bytes from 0x80 up would be negative, compare
        // below 0x20 and turn into '?'.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = '?';
    }
    return shown;
}

std::string StepName(script::StepKind kind) {
    for (const script::StepKeyword& k : script::kStepKeywords) {
        if (k.kind == kind)
            return std::string(k.keyword);
    }
    // Reads as "no step" in messages when the table has no keyword for the kind.
    return "no";
}

// One set of the installation's choices that the ISP directory steps depend on.
struct Variant {
    std::string isp;           // the ISP directory, as ISP.txt's ISP_DIR= gives it
    bool default_isp = false;  // "1" as the tool takes it without ISP.txt
    bool annex_step = false;   // the script has a ChangeToAnnex step
    std::string annex;         // "A", "B" or empty (no annex directory)
    // Names the annex only once the annex step has run: before it, every annex finds the same.
    std::string Label(bool with_annex) const {
        std::string label = " (ISP directory \"" + isp + "\"";
        if (default_isp)
            label += ", the tool's choice without ISP.txt";
        if (annex_step && with_annex)
            label += annex.empty() ? ", no annex" : ", annex " + annex;
        return label + ")";
    }
};

// `base` + "/" + `relative`, with the script's backslashes as separators too.
std::string TreePath(const std::string& base, const std::string& relative) {
    std::string path = base;
    // An empty part adds no slash, so an empty base keeps the result relative. TreePath("",
    // "a\b.bin") gives "a/b.bin", and joining that to "Firmware/p" gives "Firmware/p/a/b.bin".
    if (!relative.empty())
        path += (path.empty() ? "" : "/") + relative;
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

// Runs the steps from the first executed entry to the bye step for one variant, following this
// computer's directory as the tool changes it, and reports each put file that is not there.
void CheckPutFiles(const fs::path& tree, const std::string& package_dir,
                   const std::string& script_file, const std::vector<ScriptEntry>& entries,
                   const Variant* variant, std::vector<Finding>& problems) {
    std::string current;  // relative to the package directory, where the FTP part starts
    // Until the first ISP directory step, every variant finds the same files.
    std::string label;
    bool annex_seen = false;
    for (std::size_t i = script::kFirstScriptEntry; i < entries.size(); ++i) {
        const ScriptEntry& e = entries[i];
        const script::ParsedStep step = script::ParseStep(e.text);
        switch (step.kind) {
            case script::StepKind::kBye:
                return;
            case script::StepKind::kChangeToFw:
                current.clear();
                label.clear();
                annex_seen = false;
                break;
            case script::StepKind::kChangeToOem:
            case script::StepKind::kChangeToAnnex: {
                const bool annex_step = step.kind == script::StepKind::kChangeToAnnex;
                annex_seen = annex_seen || annex_step;
                label = variant != nullptr ? variant->Label(annex_seen) : "";
                std::string target = variant != nullptr ? variant->isp : "";
                if (annex_step && variant != nullptr && !variant->annex.empty()) {
                    target = TreePath(target, "Annex" + variant->annex);
                }
                const std::string path = TreePath(package_dir, target);
                // The tool refuses the package when it loads the script: nothing further of
                // this variant would run.
                if (!fs::is_directory(fs::symlink_status(tree / path))) {
                    problems.push_back({script_file, e.line,
                                        StepName(step.kind) + ": no directory " + path + label});
                    return;
                }
                if (annex_step && (variant == nullptr || variant->annex.empty())) {
                    std::string held;
                    for (const char* annex : {"AnnexA", "AnnexB"}) {
                        if (fs::is_directory(fs::symlink_status(tree / TreePath(path, annex))))
                            held += std::string(held.empty() ? "" : " and ") + annex;
                    }
                    if (!held.empty()) {
                        problems.push_back({script_file, e.line,
                                            StepName(step.kind) + ": no annex chosen, and " + path +
                                                " holds " + held +
                                                ": the tool refuses the package" + label});
                        return;
                    }
                }
                current = target;
                break;
            }
            case script::StepKind::kPut: {
                const std::string& name = step.argument;
                if (name.empty()) {
                    problems.push_back({script_file, e.line, "put step names no file" + label});
                } else if (!script::StaysInside(name)) {
                    problems.push_back(
                        {script_file, e.line,
                         "put " + Shown(name) + ": the path leads outside the package directory"});
                } else if (const std::string path = TreePath(package_dir, TreePath(current, name));
                           !fs::is_regular_file(fs::symlink_status(tree / path))) {
                    problems.push_back(
                        {script_file, e.line, "put " + Shown(name) + ": no file " + path + label});
                } else if (std::error_code ec;
                           !script::StoresWithinWatchdog(name, fs::file_size(tree / path, ec)) &&
                           !ec) {
                    // The tool refuses the package when it loads the script.
                    problems.push_back({script_file, e.line,
                                        "put " + Shown(name) + ": " + path + " is " +
                                            std::to_string(fs::file_size(tree / path)) +
                                            " bytes, more than the " +
                                            std::to_string(script::LargestStorableSize(name)) +
                                            " bytes that its watchdog of " +
                                            std::to_string(script::StoreWatchdogMs(name)) +
                                            " ms lets through at the upload's pace" + label});
                }
                break;
            }
            default:
                break;
        }
    }
}

void CheckScript(const fs::path& tree, const std::string& package_name, const CheckOptions& options,
                 CheckResult& result) {
    const std::string package_dir = std::string(kFirmwareDir) + "/" + package_name;
    const std::string script_file = package_dir + "/" + std::string(kScriptName);
    const std::vector<std::uint8_t> bytes = ReadFile(tree / script_file);
    const std::string_view content(reinterpret_cast<const char*>(bytes.data()), bytes.size());

    // The entries the tool stores, each with the file line it comes from.
    std::vector<ScriptEntry> entries;
    int line = 1;
    for (const std::string& piece : script::ReadScriptLines(content)) {
        if (script::IsStoredLine(piece)) {
            entries.push_back({piece, line});
        }
        if (piece.back() == '\n') {
            ++line;
        } else if (piece.size() == script::kLineBufferSize - 1) {
            result.warnings.push_back({script_file, line,
                                       "longer than " +
                                           std::to_string(script::kLineBufferSize - 1) +
                                           " characters: the tool reads it as several lines"});
        }
    }

    bool needs_isp = false;
    bool needs_annex = false;
    bool bye = false;
    std::size_t bye_at = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const ScriptEntry& e = entries[i];
        const script::StepMatch step = script::ClassifyStep(e.text);
        if (i < script::kFirstScriptEntry) {
            if (step.kind != script::StepKind::kNone) {
                result.warnings.push_back(
                    {script_file, e.line,
                     "the first two script lines are never run, and this one holds a " +
                         StepName(step.kind) + " step: " + Shown(e.text)});
            }
            continue;
        }
        if (bye) {
            result.warnings.push_back(
                {script_file, e.line, "after the bye step, never run: " + Shown(e.text)});
            continue;
        }
        if (step.kind == script::StepKind::kNone) {
            result.warnings.push_back(
                {script_file, e.line,
                 "no step keyword, the tool passes over it: " + Shown(e.text)});
            continue;
        }
        // A keyword inside a name decides before the line's own word: "cd output" stores a file.
        const std::string_view text(e.text);
        if (text.find_first_not_of(" \t") != step.at) {
            result.warnings.push_back(
                {script_file, e.line,
                 "runs as a " + StepName(step.kind) +
                     " step (the tool looks for put, del, cd, ChangeToOEM, ChangeToAnnex, "
                     "ChangeToFW and bye in this order, anywhere in the line): " +
                     Shown(e.text)});
        }
        needs_isp = needs_isp || step.kind == script::StepKind::kChangeToOem ||
                    step.kind == script::StepKind::kChangeToAnnex;
        needs_annex = needs_annex || step.kind == script::StepKind::kChangeToAnnex;
        bye = step.kind == script::StepKind::kBye;
        bye_at = i;
    }
    if (!bye) {
        result.problems.push_back(
            {script_file, 0,
             "no bye step: the tool would never end the FTP exchange and reboot the device "
             "(the first two script lines are never run)"});
    } else if (bye_at >= kMaxScriptEntries) {
        result.problems.push_back({script_file, entries[bye_at].line,
                                   "the bye step lies past the " +
                                       std::to_string(kMaxScriptEntries) +
                                       " script lines the tool keeps: it refuses the script"});
    }
    if (entries.size() > kMaxScriptEntries) {
        result.problems.push_back({script_file, entries[kMaxScriptEntries].line,
                                   "more than " + std::to_string(kMaxScriptEntries) +
                                       " script lines: the tool drops the rest"});
    }

    if (!needs_isp) {
        CheckPutFiles(tree, package_dir, script_file, entries, nullptr, result.problems);
        return;
    }
    // Without options, every choice an installation can make: each ISP directory the package
    // holds and the tool's own without ISP.txt; each annex, and none.
    std::vector<std::string> isps = options.isp_directories;
    bool default_isp = false;
    if (isps.empty()) {
        std::error_code ec;
        for (const auto& it : fs::directory_iterator(tree / package_dir, ec)) {
            if (fs::is_directory(it.symlink_status()))
                isps.push_back(it.path().filename().string());
        }
        std::sort(isps.begin(), isps.end());
        const std::string fallback(script::kDefaultIspDirectory);
        default_isp = std::find(isps.begin(), isps.end(), fallback) == isps.end();
        if (default_isp)
            isps.push_back(fallback);
    }
    std::vector<std::string> annexes = options.annexes;
    if (!needs_annex) {
        annexes = {""};
    } else if (annexes.empty()) {
        annexes = {"A", "B", ""};
    }
    for (const std::string& isp : isps) {
        if (!script::StaysInside(isp)) {
            result.problems.push_back(
                {"", 0, "the ISP directory " + Shown(isp) + " leads outside the package"});
            continue;
        }
        for (const std::string& annex : annexes) {
            Variant variant{isp, default_isp && isp == script::kDefaultIspDirectory, needs_annex,
                            annex};
            std::vector<Finding> found;
            CheckPutFiles(tree, package_dir, script_file, entries, &variant, found);
            for (Finding& f : found) {
                const bool known = std::any_of(
                    result.problems.begin(), result.problems.end(), [&f](const Finding& p) {
                        return p.file == f.file && p.line == f.line && p.what == f.what;
                    });
                if (!known)
                    result.problems.push_back(std::move(f));
            }
        }
    }
}

}  // namespace

std::string FormatFinding(const Finding& finding) {
    std::string text = finding.file;
    // A line number means nothing without a file, so it is left out when the file is empty.
    if (!text.empty() && finding.line > 0)
        text += ":" + std::to_string(finding.line);
    if (!text.empty())
        text += ": ";
    return text + finding.what;
}

// The base class is initialised before the member, so the message is built from the findings
// before they are moved away.
PackageRefused::PackageRefused(CheckResult result)
    : std::runtime_error(JoinFindings(result.problems)), result_(std::move(result)) {}

CheckResult CheckPackage(const fs::path& tree, const CheckOptions& options) {
    CheckResult result;
    CheckLayout(tree, result);
    // The name check and the script check both need a single package directory; CheckLayout has
    // already recorded why there is none.
    if (result.package_name.empty()) {
        return result;
    }
    if (PackageVersionCode(result.package_name) == 0) {
        result.problems.push_back(
            {std::string(kFirmwareDir) + "/" + result.package_name, 0,
             "the tool's version catalogue knows no version in this name, so it cannot choose "
             "an upgrade path (a package name holds one of " +
                 KnownPackageNames() + ")"});
    }
    // CheckLayout has already reported a missing script. Without this guard ReadFile would throw
    // and the collected findings would be lost.
    if (fs::is_regular_file(
            fs::symlink_status(tree / kFirmwareDir / result.package_name / kScriptName))) {
        CheckScript(tree, result.package_name, options, result);
    }
    return result;
}

CheckOptions ChoicesOfIspProfile(const fs::path& isp_profile) {
    const std::vector<std::uint8_t> bytes = ReadFile(isp_profile);
    const script::IspChoice choice = script::ReadIspProfile(
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    CheckOptions options;
    options.isp_directories = {choice.ispDirectory};
    options.annexes = {
        std::string(script::AnnexDirectory(choice.annexType).empty() ? "" : choice.annexType)};
    return options;
}

// Covers the layout alone: neither the package name's version nor the script's steps are examined.
// All problems go into one exception, a line each.
TreeInfo CheckFirmwareTree(const fs::path& tree) {
    CheckResult result;
    CheckLayout(tree, result);
    if (!result.problems.empty()) {
        Fail(JoinFindings(result.problems));
    }
    TreeInfo info;
    info.package_name = result.package_name;
    for (const Finding& w : result.warnings) info.warnings.push_back(FormatFinding(w));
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
    // A tree that cannot be packaged throws here, after the writer was given the sink, so a caller
    // needs a sink that discards partial output, as AtomicFile does.
    for (const Member& m : CollectMembers(tree)) {
        arj::MemberInfo info;
        info.name = m.name;
        info.mtime = UnixTime(m.path);
        // The mask keeps the nine read, write and execute bits, so set-user-ID, set-group-ID and
        // sticky bits do not enter the archive.
        info.permissions =
            static_cast<std::uint16_t>(fs::status(m.path).permissions() & fs::perms::all);
        if (m.directory) {
            writer.AddDirectory(info);
        } else {
            // Each file is read whole before it is added, so memory use follows the largest file.
            writer.AddFile(info, ReadFile(m.path));
        }
    }
    // Must come after the last member and before the caller commits the sink.
    writer.Finish();
}

TreeInfo BuildPackage(const fs::path& tree, const fs::path& out_dir, const Options& options) {
    CheckResult checked = CheckPackage(tree, options.check);
    if (!checked.problems.empty()) {
        throw PackageRefused(std::move(checked));
    }
    TreeInfo info;
    info.package_name = checked.package_name;
    for (const Finding& w : checked.warnings) info.warnings.push_back(FormatFinding(w));
    // Tested before the output directory is created, so a wrong extractor path leaves nothing
    // behind.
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
        // Reads the archive back from disk under its final name, so it has to follow the commit.
        // If it fails, the extractor has not been written yet.
        arj::FileSource source(archive.string());
        arj::TestArchive(source, options.password);
    } catch (const arj::Error& e) {
        Fail("the written archive does not check: " + std::string(e.what()));
    }

    AtomicFile extractor(out_dir / kExtractorRestName);
    extractor.Write(ReadFile(options.extractor));
    // Unlike the archive, this one is a program and gets execute permission for everyone.
    extractor.Commit(fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                     fs::perms::others_read | fs::perms::others_exec);
    return info;
}

void WriteFirmwareImage(std::string_view version, const fs::path& in, const fs::path& out) {
    const auto payload = ReadFile(in);
    std::vector<std::uint8_t> image;
    try {
        // The image is built before the output file is opened, so a rejected version or payload
        // leaves an existing file alone. The exception is converted because std::invalid_argument
        // is a logic_error, which a handler for runtime_error would miss.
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
