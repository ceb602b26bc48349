// The fake "arp" for the whole program, before any test runs: every run's end starts one.
#include "tests/unit/app/app_support.h"

namespace {
const auto* const kFakeArp = ::testing::AddGlobalTestEnvironment(new apptest::FakeArp);
}  // namespace
