// SPDX-License-Identifier: Apache-2.0
// Firmware packages: the garbled archive "files" and the extractor "e5", ready to sit beside the
// tool, built from a firmware tree:
//
//   TREE/Firmware/BootCode/...            boot code
//   TREE/Firmware/<package>/allftp.txt    the upgrade script of the one firmware directory
//   TREE/Firmware/<package>/<ISP>/AnnexA  variants, as the installation profile selects them
//
// The archive holds every file and directory under TREE/Firmware with paths beginning
// "Firmware/", so that the extractor recreates that tree in the tool's home directory.
#pragma once

#include <filesystem>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "arj/decoder.h"

namespace pkg {

inline constexpr std::string_view kDefaultPassword = "mixtures:59317460";
inline constexpr std::string_view kArchiveName = "files.arj";  // the name inside the archive
inline constexpr std::string_view kArchiveRestName = "files";
inline constexpr std::string_view kExtractorRestName = "e5";

struct TreeInfo {
    std::string package_name;           // the firmware directory beside BootCode
    std::vector<std::string> warnings;  // things that will work but deserve a look
};

// Checks the layout above. Throws std::runtime_error naming what is wrong.
TreeInfo CheckFirmwareTree(const std::filesystem::path& tree);

// One thing wrong with a tree (or worth a look): the file it concerns, relative to the tree
// ("Firmware/080902_REL9PB/allftp.txt"), the line of that file (0: none) and what is wrong.
struct Finding {
    std::string file;
    int line = 0;
    std::string what;
};
// "FILE:LINE: WHAT", "FILE: WHAT" or "WHAT".
std::string FormatFinding(const Finding& finding);

struct CheckOptions {
    // The ISP directories to check the script's ChangeToOEM and ChangeToAnnex steps against, as
    // ISP.txt's ISP_DIR= names them; empty: every choice, that is every sub-directory of the
    // package directory and "1", the tool's choice without ISP.txt.
    std::vector<std::string> isp_directories;
    // The annexes to check, as ISP.txt's Annex= gives them: "A", "B", or "" for any other value
    // or none (the ISP directory itself); empty: every choice, all three.
    std::vector<std::string> annexes;
};

// The installation's choices that an ISP.txt makes, read as the tool reads it: its ISP
// directory (empty when it names none) and its annex ("A", "B" or ""). Throws
// std::runtime_error when the file cannot be read.
CheckOptions ChoicesOfIspProfile(const std::filesystem::path& isp_profile);

struct CheckResult {
    std::string package_name;       // empty when the tree holds no single firmware directory
    std::vector<Finding> problems;  // the tool would fail or misbehave with this package
    std::vector<Finding> warnings;  // works, but deserves a look
};

// Checks the layout, the package's name against the tool's version catalogue and the upgrade
// script step by step, as the tool will run it; collects every problem instead of stopping at
// the first.
CheckResult CheckPackage(const std::filesystem::path& tree, const CheckOptions& options = {});

// Thrown by BuildPackage for a tree that CheckPackage refuses.
class PackageRefused : public std::runtime_error {
  public:
    explicit PackageRefused(CheckResult result);
    const CheckResult& result() const { return result_; }

  private:
    CheckResult result_;
};

struct Options {
    std::string password{kDefaultPassword};
    int method = 4;                   // 0 stored, 4 fastest
    std::filesystem::path extractor;  // our arj32 program, copied as "e5"
    CheckOptions check;
};

// Writes the archive of TREE/Firmware to `out`. Throws std::runtime_error.
void WriteFirmwareArchive(const std::filesystem::path& tree, const Options& options,
                          arj::Sink& out);

// Checks the tree (CheckPackage; PackageRefused when it finds a problem), writes OUTDIR/files and
// OUTDIR/e5 (each complete or not at all), and checks that the written archive decodes with the
// password. Returns the package's name and the check's warnings.
TreeInfo BuildPackage(const std::filesystem::path& tree, const std::filesystem::path& out_dir,
                      const Options& options);

// Writes `in` behind a firmware image header carrying `version` (docs/firmware-image.md).
void WriteFirmwareImage(std::string_view version, const std::filesystem::path& in,
                        const std::filesystem::path& out);

}  // namespace pkg
