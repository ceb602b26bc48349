#include "firmware/isp_profile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "app/profile.h"

namespace fs = std::filesystem;

namespace {

class IspProfile : public ::testing::Test {
  protected:
    void SetUp() override {
        ResetProfile();
        saved_ = fs::current_path();
        dir_ = fs::temp_directory_path() /
               ("flashmoor-isp-" +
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
    }
}

}  // namespace
