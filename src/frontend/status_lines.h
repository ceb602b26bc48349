// SPDX-License-Identifier: Apache-2.0
// What a reader of the status box sees change: the lines of the new text that a reader of the old
// one has not seen yet. The box either gains lines (and may drop its oldest one when full) or has
// its last line rewritten in place; a last line that differs only in its turning mark is the same
// line. The plain front end and the Windows test operator print status changes through this.
#pragma once

#include <string>
#include <vector>

namespace plat {

// The lines of `after` (line breaks "\r\n" or "\n") that a reader of `before` has not seen.
std::vector<std::string> NewStatusLines(const std::string& before, const std::string& after);

// A text's lines, without their line ends.
std::vector<std::string> SplitStatusLines(const std::string& text);

}  // namespace plat
