// SPDX-License-Identifier: Apache-2.0
// libFuzzer target: the ISP profile "ISP.txt", read in pieces cut where the input says. The
// values read must be those a plain reading of the lines gives: lines of at most 79
// characters, CR LF as one line end, comment lines and lines without a line end passed over,
// each value from its fixed position to the line end.
//
// Input: a flags byte (whether the file opens), two bytes that choose the read sizes, then the
// file.
#include <cstdint>
#include <string>
#include <string_view>

#include "firmware/isp_profile.h"
#include "fuzz/support.h"
#include "platform/system.h"
#include "shared/profile.h"

namespace plat {
struct FileObject {};
}  // namespace plat

namespace {

plat::FileObject file;

struct World {
    std::string_view content;
    std::size_t read = 0;
    fuzzing::Cuts cuts{0, 0};
    bool opens = true;
    bool open = false;
};
World world;

struct Expected {
    std::string isp = "before";
    std::string annex = "b4";
};

// The lines as a text-mode read into an 80-byte buffer delivers them, and what they set.
Expected Model(std::string_view content) {
    std::string text;
    for (std::size_t i = 0; i < content.size(); ++i) {
        if (!(content[i] == '\r' && i + 1 < content.size() && content[i + 1] == '\n')) {
            text.push_back(content[i]);
        }
    }
    Expected e;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = at;
        while (end < text.size() && end - at < 79) {
            if (text[end++] == '\n') {
                break;
            }
        }
        const std::string line = text.substr(at, end - at);
        at = end;
        if (line.find(';') != std::string::npos || line.back() != '\n') {
            continue;
        }
        const std::string value8 = line.size() > 9 ? line.substr(8, line.size() - 9) : "";
        const std::string value6 = line.size() > 7 ? line.substr(6, line.size() - 7) : "";
        // The fields hold zero-terminated texts: a zero byte ends a value.
        if (line.find("ISP_DIR=") != std::string::npos) {
            e.isp = value8.substr(0, value8.find('\0'));
        } else if (line.find("Annex=") != std::string::npos) {
            e.annex = value6.substr(0, value6.find('\0')).substr(0, 3);
        }
    }
    return e;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzing::Input in(data, size);
    const std::uint8_t flags = in.Byte();
    const std::uint8_t seed = in.Byte();
    const std::uint8_t width = in.Byte();
    ResetProfile();
    world = World{};
    world.content = in.Rest();
    world.cuts = fuzzing::Cuts(seed, width);
    world.opens = (flags & 1) == 0;
    const bool opens = world.opens;
    PROC_PROF.ISPDirectory = "before";
    PROC_PROF.AnnexType = "b4";

    LoadISPProfile();
    FUZZ_CHECK(!world.open);
    if (!opens) {
        FUZZ_CHECK(PROC_PROF.ISPDirectory == "1" && PROC_PROF.AnnexType == "b4");
        return 0;
    }
    const Expected e = Model(world.content);
    FUZZ_CHECK(PROC_PROF.ISPDirectory.view() == e.isp);
    FUZZ_CHECK(PROC_PROF.AnnexType.view() == e.annex);
    FUZZ_CHECK(PROC_PROF.ISPDirectory.view().find('\n') == std::string_view::npos);
    return 0;
}

// --- the file ---

namespace plat {

FileHandle OpenFileForReading(const std::string& path) {
    FUZZ_CHECK(path == kIspProfileFile && !world.open);
    if (!world.opens) {
        return nullptr;
    }
    world.open = true;
    return &file;
}

long ReadFromFile(FileHandle f, void* buffer, std::size_t length) {
    FUZZ_CHECK(f == &file && world.open);
    return fuzzing::ReadPiece(world.cuts, world.content, world.read, buffer, length);
}

void CloseFile(FileHandle f) {
    FUZZ_CHECK(f == &file && world.open);
    world.open = false;
}

}  // namespace plat
