// Helpers of the POSIX backend's own tests: a scratch directory, environment overrides, fixture
// files and text encodings.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tests/unit/platform_contract/harness.h"

namespace testing_support {

// The scratch directory and the environment override of the contract suite serve here too.
using contract::ScopedEnv;
using contract::TempDir;

std::string FixturePath(const std::string& relative);
std::vector<std::uint8_t> ReadBytes(const std::string& path);
void WriteText(const std::string& path, const std::string& text);
std::string ReadText(const std::string& path);

// UTF-8 text converted with iconv to `encoding` ("ISO-8859-1", "UTF-16LE", ...), optionally
// preceded by `bom`.
std::vector<std::uint8_t> Encode(const std::string& utf8, const char* encoding,
                                 const std::string& bom = "");

}  // namespace testing_support
