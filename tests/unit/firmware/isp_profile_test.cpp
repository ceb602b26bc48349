// SPDX-License-Identifier: Apache-2.0
#include "firmware/isp_profile.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "firmware/script_text.h"
#include "shared/profile.h"
#include "tests/support/core_support.h"

namespace fs = std::filesystem;

namespace {

class IspProfile : public ::testing::Test {
  protected:
    void SetUp() override {
        ResetProfile();
        saved_ = fs::current_path();
        dir_ = fs::temp_directory_path() /
               ("flashmoor-isp-" + std::to_string(::getpid()) + "-" +
                std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        fs::current_path(dir_);
    }
    void TearDown() override {
        fs::current_path(saved_);
        fs::remove_all(dir_);
    }
    void Write(const std::string& content) {
        std::ofstream(dir_ / kIspProfileFile, std::ios::binary) << content;
    }

    fs::path saved_;
    fs::path dir_;
};

TEST_F(IspProfile, MissingFileSelectsDirectoryOne) {
    PROC_PROF.AnnexType = "A";
    LoadISPProfile();
    EXPECT_EQ(PROC_PROF.ISPDirectory, "1");
    EXPECT_EQ(PROC_PROF.AnnexType, "A");
}

TEST_F(IspProfile, LinesAndValues) {
    struct Case {
        const char* name;
        std::string content;
        std::string isp;
        std::string annex;
    };
    const std::string longPiece(79, 'x');  // a piece of a longer line, without line end
    const Case cases[] = {
        {"both keys", "ISP_DIR=Telco\nAnnex=B\n", "Telco", "B"},
        {"empty value", "ISP_DIR=\n", "", ""},
        {"last line without line end is a comment", "ISP_DIR=Telco\nAnnex=B", "Telco", ""},
        {"lower-case annex kept", "Annex=b\n", "", "b"},
        {"indented key: fixed position", "  ISP_DIR=abc\n", "R=abc", ""},
        {"line with both keys is an ISP line", "ISP_DIR=x Annex=A\n", "x Annex=A", ""},
        {"semicolon anywhere is a comment", "ISP_DIR=a;b\nAnnex=A ;\n", "", ""},
        {"later line replaces", "ISP_DIR=one\nISP_DIR=two\n", "two", ""},
        {"blanks belong to the value", "ISP_DIR= spaced \n", " spaced ", ""},
        {"CR LF is one line end", "ISP_DIR=Telco\r\nAnnex=A\r\n", "Telco", "A"},
        {"long line arrives in pieces", longPiece + "Annex=A\n", "", "A"},
        {"annex cut to three characters", "Annex=ABCD\n", "", "ABC"},
        {"other lines ignored", "[profile]\nISP=9\n", "", ""},
    };
    for (const Case& c : cases) {
        ResetProfile();
        Write(c.content);
        LoadISPProfile();
        EXPECT_EQ(PROC_PROF.ISPDirectory, c.isp) << c.name;
        EXPECT_EQ(PROC_PROF.AnnexType, c.annex) << c.name;
        // The package builder reads an installation's ISP.txt alike.
        const script::IspChoice read = script::ReadIspProfile(c.content);
        EXPECT_EQ(read.ispDirectory, c.isp) << c.name;
        EXPECT_EQ(read.annexType, c.annex) << c.name;
    }
}

TEST_F(IspProfile, Trace) {
    struct Case {
        const char* name;
        std::optional<std::string> content;  // no file when empty
        std::vector<std::string> trace;
    };
    const Case cases[] = {
        {"missing file", std::nullopt, {"can not open ISP.txt file !"}},
        {"keys, comment and a last line without line end",
         "ISP_DIR=Telco\r\n; note\nAnnex=B\nAnnex=A",
         {"TmpBuff = ISP_DIR=Telco\\n", "PROC_PROF.ISPDirectory = Telco", "TmpBuff = ; note\\n",
          "Comment Line", "TmpBuff = Annex=B\\n", "PROC_PROF.AnnexType = B", "TmpBuff = Annex=A",
          "Comment Line"}},
        {"other lines are only traced", "[x]\n", {"TmpBuff = [x]\\n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetProfile();
        fs::remove(dir_ / kIspProfileFile);
        if (c.content) {
            Write(*c.content);
        }
        coretest::TraceCapture trace(dir_ / "debug.out");
        LoadISPProfile();
        EXPECT_EQ(trace.Messages(), c.trace);
    }
}

}  // namespace
