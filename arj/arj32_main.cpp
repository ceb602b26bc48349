// SPDX-License-Identifier: Apache-2.0
// arj32: extracts the archives that the firmware packages carry.
//
//   arj32 x [-y] [-g<password>] ARCHIVE   extract with full paths into the current directory
//   arj32 t [-g<password>] ARCHIVE        decode and check every file, write nothing
//   arj32 l ARCHIVE                       list the members
//
// Any argument may be given as --secret-word-fd=N instead: the argument is then read from
// descriptor N, to its end. A starter uses it for the password, which every user of the computer
// could read among the arguments; the usage line that says so is the mark by which a starter
// knows that this extractor takes it (the tool's POSIX platform layer looks for that text).
//
// Existing files are always overwritten ("-y" is accepted for compatibility). Anything that
// cannot be extracted exactly and safely is refused before a file is written.
//
// All text goes through C stdio: the iostreams' start-up (eight standard streams and their
// locales) would cost the extractor more memory than the decoding does.
#include <cerrno>
#include <charconv>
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

#ifndef _WIN32
#include <unistd.h>
#endif

namespace {

constexpr int kExitUsage = 2;

#ifndef _WIN32
constexpr std::string_view kSecretWordSwitch = "--secret-word-fd=";
constexpr char kSecretWordMarker[] =
    "--secret-word-fd=N  reads the argument in its place from descriptor N";
constexpr std::size_t kMaxSecretWord = 4096;

// The argument that descriptor `text` (a number) holds, read to its end; empty when it cannot be.
std::optional<std::string> ReadSecretWord(std::string_view text) {
    int fd = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), fd);
    if (ec != std::errc() || end != text.data() + text.size() || fd < 0)
        return std::nullopt;
    std::string word;
    char buffer[512];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 || word.size() + static_cast<std::size_t>(got) > kMaxSecretWord) {
            ::close(fd);
            return std::nullopt;
        }
        if (got == 0)
            break;
        word.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return word;
}
#endif

void Say(std::FILE* out, std::initializer_list<std::string_view> pieces) {
    for (std::string_view p : pieces) std::fwrite(p.data(), 1, p.size(), out);
}

void Usage(std::FILE* out) {
    std::fputs(
        "usage: arj32 x [-y] [-g<password>] ARCHIVE   extract with full paths, overwriting\n"
        "       arj32 t [-g<password>] ARCHIVE        test: decode and check every file\n"
        "       arj32 l ARCHIVE                       list the members\n"
        "       arj32 --version                       the version and the licence\n"
#ifndef _WIN32
        "Any argument may be given on a descriptor instead:\n"
#endif
        ,
        out);
#ifndef _WIN32
    Say(out, {"       ", kSecretWordMarker, "\n"});
#endif
    std::fputs(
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
        std::string_view arg = argv[i];
#ifndef _WIN32
        std::optional<std::string> secret;
        if (arg.substr(0, kSecretWordSwitch.size()) == kSecretWordSwitch) {
            secret = ReadSecretWord(arg.substr(kSecretWordSwitch.size()));
            if (!secret) {
                Say(stderr, {"arj32: cannot read the argument of ", arg, "\n"});
                return kExitUsage;
            }
            arg = *secret;
        }
#endif
        if (arg == "-h" || arg == "--help" || arg == "-?") {
            Usage(stdout);
            return 0;
        }
        if (arg == "--version") {
            std::fputs("arj32 (Flashmoor) " FLASHMOOR_VERSION "\nLicense: Apache-2.0\n", stdout);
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
