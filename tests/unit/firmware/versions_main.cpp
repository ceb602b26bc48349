// SPDX-License-Identifier: Apache-2.0
// The fake "arp" for the whole program, before any test runs: every run's end starts one.
// The decisions close the web connection again and again; its pauses are what they are, so
// here they are shortened to keep the program quick.
#include "platform/posix/settings.h"
#include "tests/support/app_support.h"

namespace {

class ShortPauses : public ::testing::Environment {
  public:
    void SetUp() override { plat::posix::CurrentSettings().pauseDivisor = 100; }
};

const auto* const kFakeArp = ::testing::AddGlobalTestEnvironment(new apptest::FakeArp);
const auto* const kShortPauses = ::testing::AddGlobalTestEnvironment(new ShortPauses);

}  // namespace
