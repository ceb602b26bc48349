// What the program learns about itself: its executable's path.
#include "platform/system.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

TEST(ExecutableFilePath, NamesThisProgram) {
    const std::filesystem::path path = plat::ExecutableFilePath();
    ASSERT_FALSE(path.empty());
    EXPECT_TRUE(path.is_absolute()) << path;
    const std::string suffix = plat::kPathSeparator == '\\' ? ".exe" : "";
    EXPECT_EQ(path.filename().string(), "platform_contract_test" + suffix);
}

}  // namespace
