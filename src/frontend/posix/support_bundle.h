// SPDX-License-Identifier: Apache-2.0
// The support bundle (flashmoor --support-bundle=FILE.tar.gz): what a person helping with a failed
// upgrade needs, with every secret removed.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace frontend {

// The texts that must never leave the computer: the device password (the setting's and the
// default), its Base64 login, the archive password.
std::vector<std::string> Secrets();
// The text with every secret replaced by "[removed]".
std::string WithoutSecrets(std::string text, const std::vector<std::string>& secrets);

// Writes the bundle with the last `runs` runs' records and trace logs; 0 when written, else 2
// with the reason on stderr.
inline constexpr std::size_t kDefaultBundleRuns = 10;
int WriteSupportBundle(const std::string& file, const std::string& adapter, std::size_t runs);

}  // namespace frontend
