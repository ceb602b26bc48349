// SPDX-License-Identifier: Apache-2.0
// The pure pieces of the upgrade script: its lines, its step keywords and the names its steps
// take. Shared by the tool and the package builder's check, so both read a script alike.
#include "firmware/script_text.h"

namespace script {

std::vector<std::string> ReadScriptLines(std::string_view content) {
    std::string text;
    text.reserve(content.size());
    for (std::size_t i = 0; i < content.size(); ++i) {
        if (content[i] == '\r' && i + 1 < content.size() && content[i + 1] == '\n') {
            continue;
        }
        text.push_back(content[i]);
    }
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t room = kLineBufferSize - 1;
        std::size_t end = at;
        while (end < text.size() && end - at < room) {
            if (text[end++] == '\n') {
                break;
            }
        }
        lines.push_back(text.substr(at, end - at));
        at = end;
    }
    return lines;
}

bool IsStoredLine(std::string_view line) {
    return line.find(';') == std::string_view::npos && line != "\n";
}

std::string StepArgument(std::string_view entry, std::size_t keywordAt, std::size_t skip) {
    const std::size_t start = keywordAt + skip;
    if (start > entry.size()) {
        return {};
    }
    std::string_view name = entry.substr(start);
    name = name.substr(0, name.find_first_of("\r\n"));
    return std::string(name);
}

std::string PutFileArgument(std::string_view entry, std::size_t keywordAt) {
    std::string name = StepArgument(entry, keywordAt, 4);
    return name.substr(0, name.find_first_of(" \t"));
}

bool StaysInside(std::string_view relative) {
    if (!relative.empty() && (relative.front() == '/' || relative.front() == '\\')) {
        return false;
    }
    if (relative.find(':') != std::string_view::npos) {
        return false;
    }
    std::size_t at = 0;
    while (at <= relative.size()) {
        std::size_t end = relative.find_first_of("/\\", at);
        if (end == std::string_view::npos) {
            end = relative.size();
        }
        if (relative.substr(at, end - at) == "..") {
            return false;
        }
        at = end + 1;
    }
    return true;
}

StepMatch ClassifyStep(std::string_view entry) {
    for (const StepKeyword& k : kStepKeywords) {
        if (const std::size_t at = entry.find(k.keyword); at != std::string_view::npos) {
            return {k.kind, at};
        }
    }
    return {};
}

ParsedStep ParseStep(std::string_view entry) {
    const StepMatch match = ClassifyStep(entry);
    ParsedStep step;
    step.kind = match.kind;
    step.namesTmp = entry.find("cd TMP") != std::string_view::npos;
    switch (match.kind) {
        case StepKind::kPut:
            step.argument = PutFileArgument(entry, match.at);
            break;
        case StepKind::kDelete:
            step.argument = StepArgument(entry, match.at, 4);
            break;
        case StepKind::kDeviceDirectory:
            step.argument = StepArgument(entry, match.at, 3);
            break;
        case StepKind::kNone:
        case StepKind::kChangeToOem:
        case StepKind::kChangeToAnnex:
        case StepKind::kChangeToFw:
        case StepKind::kBye:
            break;
    }
    return step;
}

bool EntersIspDirectory(std::string_view entry) {
    const StepKind kind = ClassifyStep(entry).kind;
    return kind == StepKind::kChangeToOem || kind == StepKind::kChangeToAnnex;
}

unsigned StoreWatchdogMs(std::string_view fileName) {
    if (fileName == "vxWorks.z") {
        return kImageStoreWaitMs;
    }
    if (fileName == "Shtm.dlz" || fileName == "BOOTROM.bin") {
        return kLargeStoreWaitMs;
    }
    return kStoreWaitMs;
}

std::uint64_t StoreTimeMs(std::uint64_t size) {
    // Every chunk, the last empty one included, waits its gap.
    const std::uint64_t chunks = (size + kStoreChunkBytes - 1) / kStoreChunkBytes + 1;
    return chunks * kStoreChunkGapMs + kAfterStorePauseMs;
}

std::uint64_t LargestStorableSize(std::string_view fileName) {
    const std::uint64_t watchdog = StoreWatchdogMs(fileName);
    // The data chunks that fit beside the empty last one and the pause after the data.
    const std::uint64_t chunks = (watchdog - kAfterStorePauseMs) / kStoreChunkGapMs - 1;
    return chunks * kStoreChunkBytes;
}

bool StoresWithinWatchdog(std::string_view fileName, std::uint64_t size) {
    return StoreTimeMs(size) <= StoreWatchdogMs(fileName);
}

IspLine ReadIspLine(std::string_view line) {
    constexpr std::string_view kIspKey = "ISP_DIR=";
    constexpr std::string_view kAnnexKey = "Annex=";
    if (line.empty() || line.find(';') != std::string_view::npos || line.back() != '\n') {
        return {IspLine::Kind::kComment, {}};
    }
    const std::string_view text = line.substr(0, line.size() - 1);  // without the line end
    auto valueAt = [text](std::size_t at) {
        return at < text.size() ? std::string(text.substr(at)) : std::string();
    };
    if (line.find(kIspKey) != std::string_view::npos) {
        return {IspLine::Kind::kIspDirectory, valueAt(kIspKey.size())};
    }
    if (line.find(kAnnexKey) != std::string_view::npos) {
        return {IspLine::Kind::kAnnex, valueAt(kAnnexKey.size())};
    }
    return {};
}

IspChoice ReadIspProfile(std::string_view content) {
    IspChoice choice;
    for (const std::string& line : ReadScriptLines(content)) {
        const IspLine read = ReadIspLine(line);
        if (read.kind == IspLine::Kind::kIspDirectory) {
            choice.ispDirectory = read.value;
        } else if (read.kind == IspLine::Kind::kAnnex) {
            choice.annexType = read.value.substr(0, kAnnexTypeLength);
        }
    }
    return choice;
}

std::string_view AnnexDirectory(std::string_view annexType) {
    if (annexType == "A") {
        return "AnnexA";
    }
    if (annexType == "B") {
        return "AnnexB";
    }
    return {};
}

}  // namespace script
