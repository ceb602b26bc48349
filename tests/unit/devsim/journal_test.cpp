// SPDX-License-Identifier: Apache-2.0
// The journal keeps any byte exact through JSON, and its file holds one object per line.

#include "devsim/journal.h"

#include <gtest/gtest.h>

#include <sstream>

#include "tests/support/temp_dir.h"

namespace {

TEST(Journal, RawBytesSurviveTheJsonFile) {
    std::string all;
    for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
    testsupport::TempDir dir;
    const auto path = dir.path() / "journal.jsonl";
    {
        devsim::Journal journal(path.string());
        journal.Record("http_request", {{"bytes", devsim::TextFromBytes(all)}});
        journal.Record("ftp_command", {{"line", devsim::TextFromBytes("USER admin\r\n")}});
    }
    std::istringstream lines(testsupport::ReadFile(path));
    std::string line;
    std::vector<nlohmann::json> entries;
    while (std::getline(lines, line)) entries.push_back(nlohmann::json::parse(line));
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0]["seq"], 1);
    EXPECT_EQ(entries[0]["event"], "http_request");
    EXPECT_EQ(devsim::BytesFromText(entries[0]["bytes"].get<std::string>()), all);
    EXPECT_EQ(entries[1]["line"], "USER admin\r\n");
}

}  // namespace
