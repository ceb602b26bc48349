// SPDX-License-Identifier: Apache-2.0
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

// After the close no line end can come: the rest is the last reply, however it ends.
TEST(ReplyLines, WhatIsLeftAtTheCloseIsTheLastReply) {
    struct Case {
        const char* name;
        std::string left;
        bool taken;
        std::string reply;
    };
    const std::vector<Case> cases = {
        {"a last line without its line end", "221 Bye", true, "221 Bye"},
        {"an unfinished multi-line reply", "220-a\r\n220-b\r\n", true, "220-a\r\n220-b\r\n"},
        {"a line end cut in two", "221 Bye\r", true, "221 Bye\r"},
        {"empty lines before it", "\r\n\n221 Bye", true, "221 Bye"},
        {"nothing", "", false, ""},
        {"only line ends", "\r\n\r", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string left = c.left;
        std::string reply;
        EXPECT_EQ(ftp::TakeLastReply(left, reply), c.taken);
        EXPECT_EQ(reply, c.reply);
        EXPECT_TRUE(left.empty());
    }
}

// What arrives while a reply is being judged only gathers: past a bound of bytes or of lines the
// device floods the connection, however the reads cut what it sends.
TEST(ReplyLines, WhatWaitsUnjudgedIsBounded) {
    struct Case {
        const char* name;
        std::string unit;  // sent over and over
        std::size_t read;  // bytes per read
        std::size_t over;  // the byte after which the bound is passed
    };
    const std::size_t bytes = ftp::kPendingReplyBytes;
    const std::size_t lines = ftp::kPendingReplyLines;
    const std::vector<Case> cases = {
        {"bytes without a line end, large reads", "x", 16000, bytes + 1},
        {"bytes without a line end, one at a time", "x", 1, bytes + 1},
        {"short lines", "x\r\n", 7, 3 * (lines + 1)},
        {"long lines", std::string(999, 'x') + "\n", 1000, bytes + 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string stream;
        while (stream.size() < 2 * bytes) stream += c.unit;
        std::size_t tallyBytes = 0;
        std::size_t tallyLines = 0;
        std::size_t at = 0;
        bool over = false;
        while (!over && at < stream.size()) {
            const std::string_view read = std::string_view(stream).substr(at, c.read);
            over = ftp::AddPending(tallyBytes, tallyLines, read);
            at += read.size();
        }
        ASSERT_TRUE(over);
        // Passed within the read that carried the byte past the bound, and not before it.
        EXPECT_GE(at, c.over);
        EXPECT_LT(at - c.read, c.over);
    }
    // A few replies in a read or two are far from it.
    std::size_t tallyBytes = 0;
    std::size_t tallyLines = 0;
    EXPECT_FALSE(ftp::AddPending(tallyBytes, tallyLines,
                                 "150 Opening BINARY mode data connection\r\n"
                                 "226 Transfer complete\r\n"));
    EXPECT_FALSE(ftp::AddPending(tallyBytes, tallyLines, "221 Bye\r\n"));
}

TEST(ReplyLines, ATransferEndIsA226OrTheTextTheStoreWaitsFor) {
    EXPECT_TRUE(ftp::IsTransferEndReply("226 Transfer complete\r\n"));
    EXPECT_TRUE(ftp::IsTransferEndReply("226-Closing data connection\r\n226 Done\r\n"));
    EXPECT_TRUE(ftp::IsTransferEndReply("250 Transfer complete\r\n"));
    EXPECT_FALSE(ftp::IsTransferEndReply("150 Opening BINARY mode data connection\r\n"));
    EXPECT_FALSE(ftp::IsTransferEndReply("250 Changed directory to /RFA/doc\"\r\n"));
    EXPECT_FALSE(ftp::IsTransferEndReply(""));
}

TEST(ReplyLines, FailureRepliesAreTheFourAndFiveHundreds) {
    EXPECT_TRUE(ftp::IsErrorReply("550 a.bin: Permission denied.\r\n"));
    EXPECT_TRUE(ftp::IsErrorReply("425 Can't open data connection.\r\n"));
    EXPECT_FALSE(ftp::IsErrorReply("150 Opening BINARY mode data connection\r\n"));
    EXPECT_FALSE(ftp::IsErrorReply("226 Transfer complete\r\n"));
    EXPECT_FALSE(ftp::IsErrorReply("5 is no code\r\n"));
    EXPECT_FALSE(ftp::IsErrorReply(""));
}

// Real servers word their replies in their own way; each reply a state waits for is known by its
// code as well as by the design's text (the replies below are vsftpd's, proftpd's and
// pure-ftpd's as they answer the upgrade).
TEST(ReplyLines, AReplyIsKnownByItsCodeInAServersOwnWords) {
    struct Case {
        const char* expected;
        const char* reply;
        bool means;
    };
    const std::vector<Case> cases = {
        {"331 Password required", "331 Password required for admin\r\n", true},
        {"331 Password required", "331 Please specify the password.\r\n", true},
        {"331 Password required", "331 User admin OK. Password required\r\n", true},
        {"230 User logged in", "230 Login successful.\r\n", true},
        {"230 User logged in", "230 OK. Current directory is /\r\n", true},
        {"230 User logged in", "230-Welcome\r\n230 User admin logged in\r\n", true},
        {"200 Type set to I, binary mode", "200 Switching to Binary mode.\r\n", true},
        {"200 Type set to I, binary mode", "200 TYPE is now 8-bit binary\r\n", true},
        {"200 Port set okay", "200 PORT command successful. Consider using PASV.\r\n", true},
        {"150 Opening BINARY mode data connection", "150 Ok to send data.\r\n", true},
        {"150 Opening BINARY mode data connection", "150 Connecting to port 39015\r\n", true},
        {"221 Bye", "221 Goodbye.\r\n", true},
        {"221 Bye", "221-Goodbye. You uploaded 293 kbytes.\r\n221 Logout.\r\n", true},
        {"221 Bye", "221", true},  // cut off by the close
        // Another code is another answer, whatever its words.
        {"331 Password required", "530 This FTP server is anonymous only.\r\n", false},
        {"230 User logged in", "530 Login incorrect.\r\n", false},
        {"230 User logged in", "2300 not a code\r\n", false},
        {"200 Port set okay", "500 Illegal PORT command.\r\n", false},
        {"150 Opening BINARY mode data connection", "553 Could not create file.\r\n", false},
        {"221 Bye", "", false},
        // A text without a code of its own is held or not.
        {"Transfer complete", "226 Transfer complete.\r\n", true},
        {"Transfer complete", "226-File successfully transferred\r\n226 0.001 s\r\n", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ftp::RepliesAs(c.reply, c.expected), c.means) << c.expected << " / " << c.reply;
    }
    // The store's end is a 226 in any words.
    EXPECT_TRUE(ftp::IsTransferEndReply("226-File successfully transferred\r\n226 0.001 s\r\n"));
}

}  // namespace
