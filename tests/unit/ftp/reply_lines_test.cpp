// The device's bytes on the control connection gathered into whole replies, however the reads
// cut or join them.
#include "ftp/reply_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Feeds `pieces` one read at a time and collects every reply taken after each read.
struct Fed {
    std::vector<std::string> replies;
    bool tooLong = false;
    std::string left;
};
Fed Feed(const std::vector<std::string>& pieces) {
    Fed fed;
    for (const std::string& piece : pieces) {
        fed.left += piece;
        std::string reply;
        for (;;) {
            const ftp::ReplyTake take = ftp::TakeReply(fed.left, reply);
            if (take == ftp::ReplyTake::kTooLong) {
                fed.tooLong = true;
                return fed;
            }
            if (take == ftp::ReplyTake::kNone) {
                break;
            }
            fed.replies.push_back(reply);
        }
    }
    return fed;
}

TEST(ReplyLines, GathersWholeRepliesHoweverTheReadsCutOrJoinThem) {
    const std::string greeting = "220 FTP server ready.\r\n";
    const std::string user = "331 Password required for admin.\r\n";
    const std::string multi = "220-Welcome\r\n220-Active mode only.\r\n220 FTP server ready.\r\n";
    struct Case {
        const char* name;
        std::vector<std::string> pieces;
        std::vector<std::string> replies;
        std::string left;
    };
    const std::vector<Case> cases = {
        {"whole", {greeting}, {greeting}, ""},
        {"cut before the line feed",
         {"226 Transfer complete\r", "\n"},
         {"226 Transfer complete\r\n"},
         ""},
        {"cut inside the code",
         {"2", "26 Transfer complete\r\n"},
         {"226 Transfer complete\r\n"},
         ""},
        {"joined", {greeting + user}, {greeting, user}, ""},
        {"joined, the second cut",
         {greeting + "331 Pass", "word required for admin.\r\n"},
         {greeting, user},
         ""},
        {"150 and 226 in one read",
         {"150 Opening BINARY mode data connection\r\n226 Transfer complete\r\n"},
         {"150 Opening BINARY mode data connection\r\n", "226 Transfer complete\r\n"},
         ""},
        {"multi-line, whole", {multi}, {multi}, ""},
        {"multi-line, one line per read",
         {"220-Welcome\r\n", "220-Active mode only.\r\n", "220 FTP server ready.\r\n"},
         {multi},
         ""},
        {"multi-line, a line not starting with the code",
         {"211-Features:\r\n MDTM\r\n211 End\r\n"},
         {"211-Features:\r\n MDTM\r\n211 End\r\n"},
         ""},
        {"multi-line, a line of another code inside",
         {"220-a\r\n230 not the end\r\n220 end\r\n"},
         {"220-a\r\n230 not the end\r\n220 end\r\n"},
         ""},
        {"a bare line feed ends a line", {"221 Bye\n"}, {"221 Bye\n"}, ""},
        {"empty lines are no replies", {"\r\n", "\r\n221 Bye\r\n"}, {"221 Bye\r\n"}, ""},
        {"text without a code is a reply", {"hello\r\n"}, {"hello\r\n"}, ""},
        {"an unfinished line waits", {greeting + "331 Pass"}, {greeting}, "331 Pass"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Fed fed = Feed(c.pieces);
        EXPECT_FALSE(fed.tooLong);
        EXPECT_EQ(fed.replies, c.replies);
        EXPECT_EQ(fed.left, c.left);
    }
}

TEST(ReplyLines, AReplyPastItsBufferIsTooLong) {
    const std::size_t size = ftp::kReplyBufferSize;
    struct Case {
        const char* name;
        std::vector<std::string> pieces;
        bool tooLong;
    };
    const std::vector<Case> cases = {
        {"a line that fills the buffer exactly", {std::string(size - 2, 'x') + "\r\n"}, false},
        {"a line one byte longer", {std::string(size - 1, 'x') + "\r\n"}, true},
        {"no line end within the buffer",
         {std::string(size / 2, 'x'), std::string(size / 2, 'x')},
         true},
        {"a multi-line reply that never ends",
         {"220-start\r\n", std::string(size, 'x') + "\r\n"},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Feed(c.pieces).tooLong, c.tooLong);
    }
}

TEST(ReplyLines, FailureRepliesAreTheFourAndFiveHundreds) {
    EXPECT_TRUE(ftp::IsErrorReply("550 a.bin: Permission denied.\r\n"));
    EXPECT_TRUE(ftp::IsErrorReply("425 Can't open data connection.\r\n"));
    EXPECT_FALSE(ftp::IsErrorReply("150 Opening BINARY mode data connection\r\n"));
    EXPECT_FALSE(ftp::IsErrorReply("226 Transfer complete\r\n"));
    EXPECT_FALSE(ftp::IsErrorReply("5 is no code\r\n"));
    EXPECT_FALSE(ftp::IsErrorReply(""));
}

}  // namespace
