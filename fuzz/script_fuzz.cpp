// SPDX-License-Identifier: Apache-2.0
// libFuzzer target: the upgrade script, loaded from "allftp.txt" and run step by step as the
// device's replies call for the next one. The file is read in pieces cut where the input says;
// the package holds a few files, one of them unreadable, one too large for its watchdog and one
// a link that leads out of the package. Every command a step sends is answered at once, a stored
// file included, until the script says bye or the run ends.
//
// Input: a flags byte (upgrade path, annex, ISP directory), two bytes that choose the read
// sizes, then the script.
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "app/run_end.h"
#include "firmware/script_text.h"
#include "ftp/ftp.h"
#include "ftp/script.h"
#include "fuzz/support.h"
#include "platform/system.h"
#include "platform/ui.h"
#include "shared/profile.h"
#include "shared/status_box.h"
#include "web/connection.h"

namespace plat {
struct WindowObject {};
struct FileObject {};
}  // namespace plat

namespace {

constexpr std::uint16_t kPaths[] = {200, 201, 203, 207, 209, 230, 200, 207};
constexpr const char* kAnnexes[] = {"A", "B", "a", ""};
constexpr const char* kIspDirectories[] = {"1", "", "sub/dir", "..\\up"};
constexpr const char* kPackage = "/pkg/Firmware/V2/";
constexpr std::string_view kFiles[] = {"a.bin", "vxWorks.z", "Shtm.dlz", "locked.bin", "link.bin"};
// The sizes of the package's files: the image one byte too large for its watchdog at the pace.
constexpr long long kSizes[] = {10, 14184381, 7084380, 0, 10};

// A path as the step names it (relative to the current directory) or as the load walks it (in
// the directory the steps will have made current): the file it means.
std::string_view FileOf(std::string_view path) {
    if (path.starts_with(kPackage)) {
        path.remove_prefix(path.find_last_of('/') + 1);
    }
    return path;
}

plat::WindowObject dialogObject;
plat::FileObject scriptFile;
plat::FileObject putFile;

struct World {
    std::string_view script;
    std::size_t read = 0;
    fuzzing::Cuts cuts{0, 0};
    bool scriptOpen = false;
    bool putOpen = false;
    long long putSize = 0;
    bool ended = false;
    bool webStarted = false;
    int sent = -1;  // the code of the last command sent, -1 for none
};
World world;

bool HasLineEnd(std::string_view text) {
    return text.find_first_of("\r\n") != std::string_view::npos;
}

// The lines the load keeps: every stored entry is one piece of a line as the line reader
// delivers it, neither a comment nor a line end alone.
void CheckStored() {
    FUZZ_CHECK(PROC_PROF.UpgradeSeqNum <= kMaxScriptLines);
    for (std::size_t i = 0; i < PROC_PROF.UpgradeSeqNum; ++i) {
        const std::string_view entry = PROC_PROF.UpgradeSeq[i].view();
        // (a zero byte ends an entry's text early)
        FUZZ_CHECK(entry.size() < script::kLineBufferSize);
        FUZZ_CHECK(entry.find(';') == std::string_view::npos && entry != "\n");
        const std::size_t end = entry.find('\n');
        FUZZ_CHECK(end == std::string_view::npos || end + 1 == entry.size());
    }
}

// What a sent command carries: a name that stays one argument of one command line.
void CheckSent() {
    switch (world.sent) {
        case run_state::FTP_TYPE: {
            const std::string_view name = PROC_PROF.PutFileName.view();
            FUZZ_CHECK(world.putOpen && !name.empty() && script::StaysInside(name));
            FUZZ_CHECK(name.find_first_of(" \t") == std::string_view::npos && !HasLineEnd(name));
            break;
        }
        case run_state::FTP_CWD:
            FUZZ_CHECK(!HasLineEnd(PROC_PROF.ChangDir.view()));
            break;
        case run_state::FTP_DELE:
            FUZZ_CHECK(!HasLineEnd(PROC_PROF.DelFileName.view()));
            break;
        default:
            break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzing::Input in(data, size);
    const std::uint8_t flags = in.Byte();
    const std::uint8_t seed = in.Byte();
    const std::uint8_t width = in.Byte();
    ResetProfile();
    world = World{};
    world.script = in.Rest();
    world.cuts = fuzzing::Cuts(seed, width);
    PROC_PROF.hMainWnd = &dialogObject;
    PROC_PROF.AllFirmwareDirectory = "/pkg/Firmware";
    PROC_PROF.UpgradeFirmwareVersion = "V2";
    PROC_PROF.UpgradeProcess = kPaths[flags & 7];
    PROC_PROF.AnnexType = kAnnexes[(flags >> 3) & 3];
    PROC_PROF.ISPDirectory = kIspDirectories[(flags >> 5) & 3];

    const int loaded = LoadUpgradeSeq();
    FUZZ_CHECK(!world.scriptOpen);
    CheckStored();
    if (loaded == 0) {
        FUZZ_CHECK(world.ended);
        return 0;
    }
    FUZZ_CHECK(!world.ended);
    PROC_PROF.UpgradeSeqIndex = 2;
    PROC_PROF.Run_State = run_state::FTP_TYPE;
    for (int calls = 0;; ++calls) {
        FUZZ_CHECK(calls <= 3 * static_cast<int>(kMaxScriptLines));
        const std::uint32_t before = PROC_PROF.UpgradeSeqIndex;
        world.sent = -1;
        world.webStarted = false;
        RunUpgradeSeq(&dialogObject);
        FUZZ_CHECK(PROC_PROF.UpgradeSeqIndex >= before);
        // Every call sends a command, starts the web interlude or ends the run.
        FUZZ_CHECK((world.sent != -1) + world.webStarted + world.ended == 1);
        if (world.ended || world.sent == run_state::FTP_QUIT) {
            FUZZ_CHECK(!world.ended || !world.putOpen);
            return 0;
        }
        CheckSent();
        if (world.putOpen) {
            // The device took the file: the handler closes it before the next step.
            plat::CloseFile(PROC_PROF.hAFFile);
            PROC_PROF.hAFFile = nullptr;
        }
        if (world.webStarted) {
            PROC_PROF.Run_State = run_state::FTP_TYPE;  // logged in again afterwards
        }
    }
}

// --- files and directories ---

namespace plat {

const char kPathSeparator = '/';

FileHandle OpenFileForReading(const std::string& path) {
    if (path == std::string(kPackage) + "allftp.txt") {
        FUZZ_CHECK(!world.scriptOpen);
        world.scriptOpen = true;
        return &scriptFile;
    }
    FUZZ_CHECK(!world.putOpen && PROC_PROF.hAFFile == nullptr);
    const std::string_view file = FileOf(path);
    if (file == "locked.bin") {
        return nullptr;
    }
    world.putOpen = true;
    world.putSize = 0;
    for (std::size_t i = 0; i < std::size(kFiles); ++i) {
        if (file == kFiles[i]) {
            world.putSize = kSizes[i];
        }
    }
    return &putFile;
}

long long SeekFile(FileHandle file, long long offset, SeekFrom from) {
    FUZZ_CHECK(file == &putFile && world.putOpen && offset == 0 && from == SeekFrom::End);
    return world.putSize;
}

// The package's directories: the ISP directories and their AnnexA; no AnnexB anywhere.
bool ListDirectory(const std::string& directory, std::vector<DirEntry>& entries) {
    entries.clear();
    return directory.starts_with(kPackage) && !directory.ends_with("AnnexB");
}

long ReadFromFile(FileHandle file, void* buffer, std::size_t length) {
    FUZZ_CHECK(file == &scriptFile && world.scriptOpen);
    return fuzzing::ReadPiece(world.cuts, world.script, world.read, buffer, length);
}

void CloseFile(FileHandle file) {
    if (file == &scriptFile) {
        FUZZ_CHECK(world.scriptOpen);
        world.scriptOpen = false;
        return;
    }
    FUZZ_CHECK(file == &putFile && world.putOpen);
    world.putOpen = false;
}

bool PathExists(const std::string& path) {
    for (const std::string_view file : kFiles) {
        if (FileOf(path) == file) {
            return true;
        }
    }
    return false;
}

bool PathLiesWithin(const std::string& directory, const std::string& path) {
    FUZZ_CHECK(directory == kPackage);
    return FileOf(path) != "link.bin";
}

bool ChangeDirectory(const std::string& path) {
    // Only the package and its ISP directories are entered.
    FUZZ_CHECK(path.starts_with(kPackage));
    // (an empty ISP directory leaves two separators before the annex: the system reads one)
    std::string_view inside = std::string_view(path).substr(std::strlen(kPackage));
    while (inside.starts_with('/')) {
        inside.remove_prefix(1);
    }
    FUZZ_CHECK(script::StaysInside(inside));
    return true;
}

void StopTimer(Window, unsigned) {}

std::uint16_t SystemDefaultLanguage() {
    return 0x0409;
}

int ShowMessageBox(Window, std::string_view, std::string_view, BoxStyle, std::uint16_t) {
    return kIdOk;
}

}  // namespace plat

// --- the FTP client and the rest of the run ---

int Send_Packet(plat::Window dialog, std::uint16_t code) {
    FUZZ_CHECK(dialog == &dialogObject && world.sent == -1 && !world.ended);
    world.sent = code;
    return 1;
}

void ConnectWeb() {
    FUZZ_CHECK(PROC_PROF.Run_State == run_state::PutUpdateHtm_1 && PROC_PROF.TmpStage == 1);
    world.webStarted = true;
}

void Close_Socket(plat::Window) {}

void EnableUI() {
    FUZZ_CHECK(!world.ended);
    world.ended = true;
    if (world.putOpen) {
        plat::CloseFile(PROC_PROF.hAFFile);
    }
    PROC_PROF.hAFFile = nullptr;
}

// The front ends replace control characters when they show a line.
void AppendStatus(std::string_view) {}
