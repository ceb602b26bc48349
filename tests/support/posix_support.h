// SPDX-License-Identifier: Apache-2.0
// Helpers of the POSIX backend's own tests: a scratch directory, environment overrides, fixture
// files and text encodings.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/platform_harness.h"

namespace testing_support {

// The scratch directory, the environment override and the file helpers of the contract suite
// serve here too.
using contract::FixturePath;
using contract::ReadText;
using contract::ScopedEnv;
using contract::TempDir;
using contract::WriteText;

std::vector<std::uint8_t> ReadBytes(const std::string& path);

// UTF-8 text converted with iconv to `encoding` ("ISO-8859-1", "UTF-16LE", ...), optionally
// preceded by `bom`.
std::vector<std::uint8_t> Encode(const std::string& utf8, const char* encoding,
                                 const std::string& bom = "");

}  // namespace testing_support
