#include "firmware/isp_profile.h"

#include <string>
#include <string_view>

#include "app/profile.h"
#include "diag/trace.h"
#include "platform/system.h"

namespace {

// A line is read as a text-mode line read into 80 bytes delivers it: at most 79 characters,
// line end included; a longer line arrives in pieces, each taken as a line. CR LF counts as
// one line end on every platform.
constexpr std::size_t kLineLimit = 79;

constexpr std::string_view kIspKey = "ISP_DIR=";
constexpr std::string_view kAnnexKey = "Annex=";
// Values are taken from a fixed position, so a key has to begin its line.
constexpr std::size_t kIspValueAt = 8;
constexpr std::size_t kAnnexValueAt = 6;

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

// The value from `at` up to the line end, which is not part of it.
std::string_view ValueAt(std::string_view line, std::size_t at) {
    line.remove_suffix(1);  // the line end
    return at < line.size() ? line.substr(at) : std::string_view();
}

}  // namespace

void LoadISPProfile() {
    plat::FileHandle file = plat::OpenFileForReading(kIspProfileFile);
    if (file == nullptr) {
        PROC_PROF.ISPDirectory.clear();
        PROC_PROF.ISPDirectory = "1";
        DebugTrace("can not open ISP.txt file !");
        return;
    }
    LineReader reader(file);
    std::string line;
    while (reader.Next(line)) {
        DebugTrace("TmpBuff = %s", line.c_str());
        const std::string_view text = line;
        if (text.find(';') != std::string_view::npos || text.back() != '\n') {
            DebugTrace("Comment Line");
        } else if (text.find(kIspKey) != std::string_view::npos) {
            PROC_PROF.ISPDirectory.clear();
            PROC_PROF.ISPDirectory = ValueAt(text, kIspValueAt);
            DebugTrace("PROC_PROF.ISPDirectory = %s", PROC_PROF.ISPDirectory.c_str());
        } else if (text.find(kAnnexKey) != std::string_view::npos) {
            PROC_PROF.AnnexType = ValueAt(text, kAnnexValueAt);  // cut to 3 characters
            DebugTrace("PROC_PROF.AnnexType = %s", PROC_PROF.AnnexType.c_str());
        }
    }
    plat::CloseFile(file);
}
