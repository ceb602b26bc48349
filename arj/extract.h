// SPDX-License-Identifier: Apache-2.0
// Whole-archive operations shared by the extractor program and the tests. Text goes to C stdio
// streams: the extractor keeps the iostreams' set-up (their locales) out of its memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "arj/error.h"
#include "arj/format.h"
#include "arj/output_tree.h"
#include "arj/source.h"

namespace arj {

// The most an archive may unpack to: far more than any firmware package holds, little enough
// that a damaged or hostile archive cannot fill the disk.
inline constexpr std::uint64_t kMaxUnpackedBytes = std::uint64_t{256} << 20;

struct ExtractOptions {
    std::optional<std::string> password;
    std::FILE* progress = nullptr;  // one line per member written, when set
    // The files' sizes together may come to at most this, and to no more than the destination
    // has free (OutputTree::AvailableBytes).
    std::uint64_t max_unpacked_bytes = kMaxUnpackedBytes;
};

struct ExtractResult {
    std::size_t files = 0;
    std::size_t directories = 0;
};

// Checks the whole archive first (its members, and that their sizes fit the bound and the
// destination's free space), then decodes every file under a temporary name and gives the
// files their final names only once all of them decoded with a correct CRC. On any failure it
// throws Error, and no file of this archive has been given its final name (unless the failure
// happens while renaming, after every file decoded). Directories get their recorded attributes
// last, innermost first.
ExtractResult ExtractArchive(Source& source, OutputTree& tree, const ExtractOptions& options);

// Decodes every file and checks its CRC without writing anything.
ExtractResult TestArchive(Source& source, const std::optional<std::string>& password);

void ListArchive(const Archive& archive, std::FILE* out);

// The extractor's exit code for an error of this kind: 3 for bad data (CRC errors, wrong
// password), 2 for everything else, as ARJ does.
int ExitCodeFor(ErrorKind kind);

}  // namespace arj
