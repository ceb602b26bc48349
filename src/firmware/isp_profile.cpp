// SPDX-License-Identifier: Apache-2.0
#include "firmware/isp_profile.h"

#include <string>
#include <string_view>

#include "diag/trace.h"
#include "firmware/script_text.h"
#include "platform/system.h"
#include "shared/profile.h"

namespace {

// A line is read as a text-mode line read into 80 bytes delivers it: at most 79 characters,
// line end included; a longer line arrives in pieces, each taken as a line. CR LF counts as
// one line end on every platform.
constexpr std::size_t kLineLimit = 79;

class LineReader {
  public:
    explicit LineReader(plat::FileHandle file) : file_(file) {}

    bool Next(std::string& line) {
        line.clear();
        while (line.size() < kLineLimit) {
            int c = Get();
            if (c < 0) {
                break;
            }
            if (c == '\r') {
                if (Peek() == '\n') {
                    continue;  // CR LF is one line end; a lone CR stays a character
                }
            }
            line.push_back(static_cast<char>(c));
            if (c == '\n') {
                break;
            }
        }
        return !line.empty();
    }

  private:
    int Get() {
        const int c = Peek();
        if (c >= 0) {
            ++pos_;
        }
        return c;
    }
    int Peek() {
        if (pos_ == len_) {
            const long n = plat::ReadFromFile(file_, buffer_, sizeof buffer_);
            if (n <= 0) {
                return -1;  // a read error ends the file like its end
            }
            len_ = static_cast<std::size_t>(n);
            pos_ = 0;
        }
        return static_cast<unsigned char>(buffer_[pos_]);
    }

    plat::FileHandle file_;
    char buffer_[512];
    std::size_t pos_ = 0;
    std::size_t len_ = 0;
};

}  // namespace

void LoadISPProfile() {
    plat::FileHandle file = plat::OpenFileForReading(kIspProfileFile);
    if (file == nullptr) {
        PROC_PROF.ISPDirectory.clear();
        PROC_PROF.ISPDirectory = script::kDefaultIspDirectory;
        DebugTrace("can not open ISP.txt file !");
        return;
    }
    LineReader reader(file);
    std::string line;
    while (reader.Next(line)) {
        DebugTrace("TmpBuff = %s", line.c_str());
        // How a line reads is the package builder's reading too (script::ReadIspLine).
        const script::IspLine read = script::ReadIspLine(line);
        switch (read.kind) {
            case script::IspLine::Kind::kComment:
                DebugTrace("Comment Line");
                break;
            case script::IspLine::Kind::kIspDirectory:
                PROC_PROF.ISPDirectory.clear();
                PROC_PROF.ISPDirectory = read.value;
                DebugTrace("PROC_PROF.ISPDirectory = %s", PROC_PROF.ISPDirectory.c_str());
                break;
            case script::IspLine::Kind::kAnnex:
                PROC_PROF.AnnexType = read.value;  // cut to 3 characters
                DebugTrace("PROC_PROF.AnnexType = %s", PROC_PROF.AnnexType.c_str());
                break;
            case script::IspLine::Kind::kOther:
                break;
        }
    }
    plat::CloseFile(file);
}
