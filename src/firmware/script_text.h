// SPDX-License-Identifier: Apache-2.0
// The pure pieces of the upgrade script: how "allftp.txt" is cut into lines, and the names that
// the steps take from their lines.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace script {

// The upgrade script's file in the package directory.
inline constexpr char kScriptFileName[] = "allftp.txt";

// Entries 0 and 1 of a script are loaded but never run: execution starts here.
inline constexpr std::size_t kFirstScriptEntry = 2;

// Lines are read as the runtime's line reader reads them into an 80-byte buffer: at most 79
// characters, through the line feed; a longer line comes in pieces of 79. A carriage return
// before a line feed is dropped (text mode).
inline constexpr std::size_t kLineBufferSize = 80;
std::vector<std::string> ReadScriptLines(std::string_view content);

// A line that is stored: not a comment (";" anywhere) and not a line end alone.
bool IsStoredLine(std::string_view line);

// The argument of a step: the text `skip` characters after the keyword's start, up to the line
// end (or the end of the entry when it has none).
std::string StepArgument(std::string_view entry, std::size_t keywordAt, std::size_t skip);

// The file name of a put step: its argument, ended at the first blank.
std::string PutFileArgument(std::string_view entry, std::size_t keywordAt);

// True for a relative path that stays inside the directory it is taken from: not absolute, no
// drive, no ".." component.
bool StaysInside(std::string_view relative);

// The steps a script entry can hold. Each entry is matched against the keywords in this order,
// anywhere in the entry and with the same letter case; the first keyword found decides.
enum class StepKind {
    kNone,             // no keyword: the entry does nothing
    kPut,              // store a file of the current directory on the device
    kDelete,           // delete a file on the device
    kDeviceDirectory,  // change directory on the device
    kChangeToOem,      // this computer: the package directory + the ISP directory
    kChangeToAnnex,    // the same + the annex sub-directory
    kChangeToFw,       // this computer: the package directory
    kBye,              // end the FTP exchange
};

struct StepKeyword {
    std::string_view keyword;
    StepKind kind;
};

inline constexpr StepKeyword kStepKeywords[] = {
    {"put", StepKind::kPut},
    {"del", StepKind::kDelete},
    {"cd", StepKind::kDeviceDirectory},
    {"ChangeToOEM", StepKind::kChangeToOem},
    {"ChangeToAnnex", StepKind::kChangeToAnnex},
    {"ChangeToFW", StepKind::kChangeToFw},
    {"bye", StepKind::kBye},
};

struct StepMatch {
    StepKind kind = StepKind::kNone;
    std::size_t at = 0;  // where the keyword starts in the entry
};

// The step an entry runs as, and where its keyword stands.
StepMatch ClassifyStep(std::string_view entry);

// A script entry as its step sees it.
struct ParsedStep {
    StepKind kind = StepKind::kNone;
    // The name the step takes from its line: the file of a put (up to its first blank), the file
    // of a del, the directory of a cd; empty for the other steps.
    std::string argument;
    // The entry holds "cd TMP" anywhere, whatever step it runs as: on some upgrade paths that
    // entry first hands the device to the web client.
    bool namesTmp = false;

    bool operator==(const ParsedStep&) const = default;
};

// What an entry does, read from its text alone.
ParsedStep ParseStep(std::string_view entry);

// True for an entry that runs as ChangeToOEM or ChangeToAnnex, the steps that enter the ISP
// directory (a put, del or cd keyword comes first and makes it another step).
bool EntersIspDirectory(std::string_view entry);

// The time a put step's file takes, and the bound it must keep. A file goes out in chunks of
// kStoreChunkBytes, each one no sooner than kStoreChunkGapMs after the one before (the first one
// gap after the transfer starts), and the read that finds the file's end still sends an empty
// chunk at the pace; kAfterStorePauseMs after the data the device's confirmation is awaited. The
// whole of it lies under the one watchdog period that the file's name selects, armed once with
// the STOR: a file that cannot make it at the pace is cut on a healthy device.
inline constexpr std::uint64_t kStoreChunkBytes = 1420;
inline constexpr std::uint64_t kStoreChunkGapMs = 10;
inline constexpr std::uint64_t kAfterStorePauseMs = 100;

// The watchdog period for storing the file of this name (exact, case-sensitive).
inline constexpr unsigned kStoreWaitMs = 20000;
inline constexpr unsigned kLargeStoreWaitMs = 50000;
inline constexpr unsigned kImageStoreWaitMs = 100000;
unsigned StoreWatchdogMs(std::string_view fileName);

// The time, at the pace, from the STOR to the end of the pause after the data, for a file of
// `size` bytes.
std::uint64_t StoreTimeMs(std::uint64_t size);
// The largest file that the name's watchdog lets go out whole at the pace.
std::uint64_t LargestStorableSize(std::string_view fileName);
// True when a file of this name and size can be stored within its watchdog.
bool StoresWithinWatchdog(std::string_view fileName, std::uint64_t size);

// The installation profile "ISP.txt": its lines are read as the script's are (79 characters at
// most, CR LF as one line end). A line with ";" or without a line end is a comment; a line
// holding "ISP_DIR=" gives the ISP directory, else one holding "Annex=" the annex; each value
// runs from a fixed position (the key must begin its line) to the line end, untrimmed.
struct IspLine {
    enum class Kind { kComment, kIspDirectory, kAnnex, kOther };
    Kind kind = Kind::kOther;
    std::string value;
};
IspLine ReadIspLine(std::string_view line);

// The ADSL annex keeps at most this many characters.
inline constexpr std::size_t kAnnexTypeLength = 3;
// The ISP directory taken when there is no ISP.txt.
inline constexpr std::string_view kDefaultIspDirectory = "1";

// What a whole ISP.txt chooses, later lines replacing earlier ones.
struct IspChoice {
    std::string ispDirectory;
    std::string annexType;
};
IspChoice ReadIspProfile(std::string_view content);

// The annex sub-directory that ChangeToAnnex adds for an annex: "AnnexA" for exactly "A",
// "AnnexB" for exactly "B", none for any other text.
std::string_view AnnexDirectory(std::string_view annexType);

}  // namespace script
