// SPDX-License-Identifier: Apache-2.0
// The one exception type of the ARJ code. Its kind decides the extractor's exit code.
#pragma once

#include <stdexcept>
#include <string>

namespace arj {

enum class ErrorKind {
    kCorrupt,      // the archive's structure does not hold (bad header, CRC of a header, ...)
    kTruncated,    // the archive ends before its end marker or inside an entry's data
    kUnsupported,  // a valid archive using something we do not extract faithfully
    kUnsafe,       // a member name or the destination would write outside the target tree
    kBadData,      // file data that does not decode or whose CRC does not match
    kIo,           // reading the archive or writing the output failed
};

class Error : public std::runtime_error {
  public:
    Error(ErrorKind kind, const std::string& what) : std::runtime_error(what), kind_(kind) {}
    ErrorKind kind() const { return kind_; }

  private:
    ErrorKind kind_;
};

}  // namespace arj
