// SPDX-License-Identifier: Apache-2.0
// The fake "arp" for the whole program, before any test runs.
#include "tests/support/app_support.h"

namespace {
const auto* const kFakeArp = ::testing::AddGlobalTestEnvironment(new apptest::FakeArp);
}  // namespace
