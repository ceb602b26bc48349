// arj32: extracts the archives that the firmware packages carry.
//
//   arj32 x [-y] [-g<password>] ARCHIVE   extract with full paths into the current directory
//   arj32 t [-g<password>] ARCHIVE        decode and check every file, write nothing
//   arj32 l ARCHIVE                       list the members
//
// Existing files are always overwritten ("-y" is accepted for compatibility). Anything that
// cannot be extracted exactly and safely is refused before a file is written.
//
// All text goes through C stdio: the iostreams' start-up (eight standard streams and their
// locales) would cost the extractor more memory than the decoding does.
#include <cstdio>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "arj/error.h"
#include "arj/extract.h"
#include "arj/format.h"
#include "arj/output_tree.h"
#include "arj/source.h"

namespace {

constexpr int kExitUsage = 2;

void Say(std::FILE* out, std::initializer_list<std::string_view> pieces) {
    for (std::string_view p : pieces) std::fwrite(p.data(), 1, p.size(), out);
}

void Usage(std::FILE* out) {
    std::fputs(
        "usage: arj32 x [-y] [-g<password>] ARCHIVE   extract with full paths, overwriting\n"
        "       arj32 t [-g<password>] ARCHIVE        test: decode and check every file\n"
        "       arj32 l ARCHIVE                       list the members\n"
        "Files are extracted into the current directory. The extraction is refused for\n"
        "multi-volume, chapter or secured archives, encryption other than standard\n"
        "garbling, links and special files, and names that are absolute, carry a drive\n"
        "letter or contain \"..\", and archives that would unpack to more than 256 MiB or\n"
        "to more than the destination has free. Exit status: 0 success, 2 error or refusal,\n"
        "3 CRC error or wrong password.\n"
#ifdef _WIN32
        "Also refused: names that Windows would store differently (device names, trailing\n"
        "dots or spaces, characters it does not allow, names differing only in case).\n"
#endif
        ,
        out);
}

}  // namespace

int main(int argc, char** argv) {
    std::optional<std::string> password;
    std::string command;
    std::string archive_path;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "-h" || arg == "--help" || arg == "-?") {
            Usage(stdout);
            return 0;
        }
        if (arg.size() > 1 && arg[0] == '-') {
            if (arg == "-y")
                continue;
            if (arg.substr(0, 2) == "-g") {
                password = std::string(arg.substr(2));
                continue;
            }
            Say(stderr, {"arj32: unknown switch ", arg, "\n"});
            Usage(stderr);
            return kExitUsage;
        }
        if (command.empty()) {
            command = arg;
        } else if (archive_path.empty()) {
            archive_path = arg;
        } else {
            Say(stderr,
                {"arj32: unexpected argument ", arg, " (file selection is not supported)\n"});
            return kExitUsage;
        }
    }
    if ((command != "x" && command != "t" && command != "l") || archive_path.empty()) {
        Usage(stderr);
        return kExitUsage;
    }

    try {
        arj::FileSource source(archive_path);
        if (command == "l") {
            arj::ListArchive(arj::ReadArchive(source), stdout);
            return 0;
        }
        arj::ExtractResult result;
        if (command == "t") {
            result = arj::TestArchive(source, password);
        } else {
            auto tree = arj::OpenOutputTree(".");
            arj::ExtractOptions options;
            options.password = password;
            options.progress = stdout;
            result = arj::ExtractArchive(source, *tree, options);
        }
        Say(stdout,
            {std::to_string(result.files), " file(s) ", command == "t" ? "tested" : "extracted",
             ", ", std::to_string(result.directories), " directory entries\n"});
        return 0;
    } catch (const arj::Error& e) {
        Say(stderr, {"arj32: ", archive_path, ": ", e.what(), "\n"});
        return arj::ExitCodeFor(e.kind());
    } catch (const std::exception& e) {
        Say(stderr, {"arj32: ", archive_path, ": ", e.what(), "\n"});
        return kExitUsage;
    }
}
