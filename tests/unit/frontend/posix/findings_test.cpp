// SPDX-License-Identifier: Apache-2.0
// Every warning and stop of the pre-flight is told in the words docs/messages.md gives it: its
// cause and its next step stand there as they are printed, and the report says them after the
// line; the exit code follows the worst result.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "frontend/posix/preflight.h"

namespace {

// Reads the whole document relative to FLASHMOOR_SOURCE_DIR, or to the working directory when that
// is unset. A file that can't be opened gives an empty string, not an error, so the caller has to
// check for it.
std::string Messages() {
    const char* top = std::getenv("FLASHMOOR_SOURCE_DIR");
    std::ifstream in(std::string(top != nullptr ? top : ".") + "/docs/messages.md");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(PreflightFindings, AreTheDocumentsWords) {
    const std::string doc = Messages();
    // Stops here on an unread document; otherwise every lookup below would fail and hide the
    // cause.
    ASSERT_FALSE(doc.empty());
    std::set<std::string> ids;
    for (const frontend::Finding& f : frontend::Findings()) {
        SCOPED_TRACE(f.id);
        EXPECT_TRUE(ids.insert(f.id).second) << "two findings with one id";
        // The id has to stand as a whole table cell in backticks, so a mention in running text or
        // a longer id doesn't count.
        EXPECT_NE(doc.find("| `" + std::string(f.id) + "` |"), std::string::npos);
        EXPECT_NE(doc.find(f.cause), std::string::npos);
        EXPECT_NE(doc.find(f.next), std::string::npos);
    }
}

TEST(PreflightReport, ExitCodeAndLines) {
    using frontend::CheckResult;
    frontend::PreflightReport report;
    report.lines.push_back({"adapter", CheckResult::Ok, "pc0", "", {}});
    // An unchecked line doesn't raise the result: with Ok beside it the exit code is still go.
    report.lines.push_back({"firewall", CheckResult::NotChecked, "unread", "firewall-unread", {}});
    EXPECT_EQ(report.ExitCode(), frontend::kExitPreflightGo);
    report.lines.push_back({"other adapters", CheckResult::Warning, "pc1", "other-adapter", {}});
    EXPECT_EQ(report.ExitCode(), frontend::kExitPreflightWarnings);
    // Control characters go in through both the detail and a note, since the plain report has to
    // filter each.
    report.lines.push_back(
        {"web login", CheckResult::Stop, "401 \x1b[2J", "login-refused", {"a\x07note"}});
    EXPECT_EQ(report.ExitCode(), frontend::kExitPreflightStop);
    const std::string plain = frontend::PlainReport(report);
    EXPECT_NE(plain.find("web login: stop: 401 "), std::string::npos) << plain;
    EXPECT_EQ(plain.find('\x1b'), std::string::npos) << "a control character reached the terminal";
    EXPECT_EQ(plain.find('\x07'), std::string::npos);
    // The line carries only the id `login-refused`; the report supplies this next step from it.
    EXPECT_NE(plain.find("  next: set the device's password in `FLASHMOOR_DEVICE_PASSWORD`"),
              std::string::npos);
    EXPECT_NE(plain.rfind("preflight: stop (exit code 21)\n"), std::string::npos);
    const std::string json = frontend::JsonReport(report);
    // Searching backwards from position 0 matches only at the very start, which fixes the order of
    // the first two keys.
    EXPECT_EQ(json.rfind("{\"result\":\"stop\",\"exit_code\":21,", 0), 0u) << json;
    EXPECT_EQ(json.find('\x1b'), std::string::npos);
}

}  // namespace
