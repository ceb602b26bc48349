// SPDX-License-Identifier: Apache-2.0
// flashmoor-mkpkg: builds a firmware package, or a simulated firmware image. See --help.
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "arj/package.h"

namespace fs = std::filesystem;

namespace {

void Usage(std::ostream& out) {
    out << "usage: flashmoor-mkpkg [options] TREE OUTDIR\n"
           "       flashmoor-mkpkg --check [--isp DIR]... [--annex A|B|none]... [--isp-profile F] "
           "TREE\n"
           "       flashmoor-mkpkg --image VERSION IN OUT\n"
           "\n"
           "Builds a firmware package from TREE, which must hold Firmware/BootCode and exactly\n"
           "one firmware directory Firmware/<package> with its upgrade script allftp.txt (and\n"
           "its ISP and annex sub-directories). OUTDIR receives, ready to sit beside the tool:\n"
           "  files   the garbled ARJ archive of TREE/Firmware (the tool renames it files.arj)\n"
           "  e5      the extractor program (the tool renames it arj32.exe and runs it)\n"
           "\n"
           "Options:\n"
           "  --password PW     garble password (default \""
        << pkg::kDefaultPassword
        << "\", the one the tool passes)\n"
           "  --method 0|4      0 stores the files, 4 compresses them (default 4)\n"
           "  --extractor PATH  the extractor to ship (default: arj32 beside this program)\n"
           "  --isp DIR         check the ISP directory steps against DIR, as ISP.txt's ISP_DIR=\n"
           "                    names it (repeatable; default: every sub-directory of the\n"
           "                    firmware directory, and 1, the tool's choice without ISP.txt)\n"
           "  --annex A|B|none  check the annex steps against AnnexA, AnnexB or the ISP\n"
           "                    directory itself (none: ISP.txt without Annex=A or B;\n"
           "                    repeatable; default: all three)\n"
           "  --isp-profile F   check the choice that the ISP.txt F makes, read as the tool\n"
           "                    reads it (with --isp and --annex: those as well)\n"
           "  --help            this text\n"
           "  --version         the version and the licence\n"
           "\n"
           "Every build first checks TREE as --check does and refuses a tree with a problem:\n"
           "the layout, a firmware directory whose name the tool's version catalogue does not\n"
           "know, a script without a bye step the tool reaches, a missing ISP or annex\n"
           "directory, a put file that is not where the script leaves the tool or that is too\n"
           "large to be stored within its watchdog at the upload's pace, a put path that leads\n"
           "outside the firmware directory. --check lists\n"
           "every problem (FILE:LINE: what) and warning and builds nothing; the exit status is\n"
           "0 without problems, 1 with.\n"
           "\n"
           "--image VERSION IN OUT writes OUT: the contents of IN behind a firmware image header\n"
           "that carries VERSION (1 to 63 printable characters), for the device simulator.\n";
}

fs::path DefaultExtractor(const char* argv0) {
    std::error_code ec;
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec)
        self = fs::absolute(argv0, ec);
    for (const char* name : {"arj32", "arj32.exe"}) {
        const fs::path p = self.parent_path() / name;
        if (fs::is_regular_file(p, ec))
            return p;
    }
    return self.parent_path() / "arj32";
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string_view> args(argv + 1, argv + argc);
    pkg::Options options;
    std::vector<std::string_view> positional;
    bool image = false;
    bool check = false;
    std::string_view isp_profile;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view a = args[i];
        auto value = [&]() -> std::string_view {
            if (i + 1 >= args.size()) {
                std::cerr << "flashmoor-mkpkg: " << a << " needs a value\n";
                std::exit(2);
            }
            return args[++i];
        };
        if (a == "--help" || a == "-h") {
            Usage(std::cout);
            return 0;
        } else if (a == "--version") {
            std::cout << "flashmoor-mkpkg (Flashmoor) " FLASHMOOR_VERSION
                         "\n"
                         "License: Apache-2.0\n";
            return 0;
        } else if (a == "--password") {
            options.password = value();
        } else if (a == "--method") {
            const std::string_view m = value();
            if (m != "0" && m != "4") {
                std::cerr << "flashmoor-mkpkg: --method must be 0 or 4\n";
                return 2;
            }
            options.method = m == "0" ? 0 : 4;
        } else if (a == "--extractor") {
            options.extractor = value();
        } else if (a == "--image") {
            image = true;
        } else if (a == "--check") {
            check = true;
        } else if (a == "--isp") {
            options.check.isp_directories.emplace_back(value());
        } else if (a == "--annex") {
            const std::string_view annex = value();
            if (annex != "A" && annex != "B" && annex != "none") {
                std::cerr << "flashmoor-mkpkg: --annex must be A, B or none\n";
                return 2;
            }
            options.check.annexes.emplace_back(annex == "none" ? "" : annex);
        } else if (a == "--isp-profile") {
            isp_profile = value();
        } else if (a.size() > 1 && a[0] == '-') {
            std::cerr << "flashmoor-mkpkg: unknown option " << a << "\n";
            Usage(std::cerr);
            return 2;
        } else {
            positional.push_back(a);
        }
    }

    try {
        if (!isp_profile.empty()) {
            // One installation's choices, read as the tool reads its ISP.txt.
            const pkg::CheckOptions chosen = pkg::ChoicesOfIspProfile(isp_profile);
            options.check.isp_directories.insert(options.check.isp_directories.end(),
                                                 chosen.isp_directories.begin(),
                                                 chosen.isp_directories.end());
            options.check.annexes.insert(options.check.annexes.end(), chosen.annexes.begin(),
                                         chosen.annexes.end());
        }
        if (image) {
            if (positional.size() != 3) {
                Usage(std::cerr);
                return 2;
            }
            pkg::WriteFirmwareImage(positional[0], positional[1], positional[2]);
            std::cout << "wrote " << positional[2] << " (version " << positional[0] << ")\n";
            return 0;
        }
        if (check) {
            if (positional.size() != 1) {
                Usage(std::cerr);
                return 2;
            }
            const pkg::CheckResult result = pkg::CheckPackage(positional[0], options.check);
            for (const auto& w : result.warnings) {
                std::cerr << "flashmoor-mkpkg: warning: " << pkg::FormatFinding(w) << "\n";
            }
            for (const auto& p : result.problems) {
                std::cerr << "flashmoor-mkpkg: " << pkg::FormatFinding(p) << "\n";
            }
            if (!result.problems.empty()) {
                std::cerr << "flashmoor-mkpkg: " << result.problems.size()
                          << (result.problems.size() == 1 ? " problem" : " problems")
                          << ", the tree is no package\n";
                return 1;
            }
            std::cout << "package " << result.package_name << ": no problems found\n";
            return 0;
        }
        if (positional.size() != 2) {
            Usage(std::cerr);
            return 2;
        }
        if (options.password.empty()) {
            std::cerr << "flashmoor-mkpkg: the password must not be empty\n";
            return 2;
        }
        if (options.extractor.empty())
            options.extractor = DefaultExtractor(argv[0]);
        const fs::path out(positional[1]);
        const pkg::TreeInfo info = pkg::BuildPackage(positional[0], out, options);
        for (const auto& w : info.warnings) std::cerr << "flashmoor-mkpkg: warning: " << w << "\n";
        std::cout << "package " << info.package_name << ": wrote "
                  << (out / pkg::kArchiveRestName).string() << " and "
                  << (out / pkg::kExtractorRestName).string() << "\n";
        return 0;
    } catch (const pkg::PackageRefused& refused) {
        for (const auto& w : refused.result().warnings) {
            std::cerr << "flashmoor-mkpkg: warning: " << pkg::FormatFinding(w) << "\n";
        }
        for (const auto& p : refused.result().problems) {
            std::cerr << "flashmoor-mkpkg: " << pkg::FormatFinding(p) << "\n";
        }
        std::cerr << "flashmoor-mkpkg: nothing written: the tree is no package (--check lists "
                     "the same)\n";
        return 1;
    } catch (const std::exception& e) {
        std::cerr << "flashmoor-mkpkg: " << e.what() << "\n";
        return 1;
    }
}
