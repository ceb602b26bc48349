// SPDX-License-Identifier: Apache-2.0
#include "ftp/reply_lines.h"

#include <algorithm>

namespace ftp {
namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

bool BeginsWithCode(std::string_view line) {
    return line.size() >= 3 && IsDigit(line[0]) && IsDigit(line[1]) && IsDigit(line[2]);
}

bool IsBlankLine(std::string_view line) {
    return line.find_first_not_of("\r\n") == std::string_view::npos;
}

// The line that ends a multi-line reply: its code, then a blank or the line end.
bool EndsMultiLine(std::string_view line, std::string_view code) {
    // The size test comes first so that the index after the code exists; "226-" and "2260" do not
    // end a 226 reply.
    return line.size() > code.size() && line.substr(0, code.size()) == code &&
           (line[code.size()] == ' ' || line[code.size()] == '\r' || line[code.size()] == '\n');
}

}  // namespace

ReplyTake TakeReply(std::string& bytes, std::string& reply) {
    for (;;) {
        const std::size_t firstEnd = bytes.find('\n');
        if (firstEnd == std::string::npos) {
            // 16000 bytes without a line feed cannot fit, since the line feed would be byte 16001.
            return bytes.size() >= kReplyBufferSize ? ReplyTake::kTooLong : ReplyTake::kNone;
        }
        const std::string_view first = std::string_view(bytes).substr(0, firstEnd + 1);
        if (!IsBlankLine(first)) {
            break;
        }
        bytes.erase(0, firstEnd + 1);
    }
    const std::string_view all(bytes);
    // The loop above left a line feed in the buffer, so the search cannot fail.
    std::size_t end = all.find('\n') + 1;
    if (BeginsWithCode(all) && all.size() > 3 && all[3] == '-') {
        const std::string_view code = all.substr(0, 3);
        for (;;) {
            const std::size_t lineEnd = all.find('\n', end);
            if (lineEnd == std::string_view::npos) {
                return all.size() >= kReplyBufferSize ? ReplyTake::kTooLong : ReplyTake::kNone;
            }
            const std::string_view line = all.substr(end, lineEnd + 1 - end);
            // For "226-a\r\n226 b\r\n", `end` goes from 7 to 14.
            end = lineEnd + 1;
            if (end > kReplyBufferSize) {
                return ReplyTake::kTooLong;
            }
            if (EndsMultiLine(line, code)) {
                break;
            }
        }
    }
    if (end > kReplyBufferSize) {
        return ReplyTake::kTooLong;
    }
    // `all` views `bytes`, so the copy must precede the erase.
    reply.assign(all.substr(0, end));
    bytes.erase(0, end);
    return ReplyTake::kReply;
}

bool TakeLastReply(std::string& bytes, std::string& reply) {
    const std::size_t start = bytes.find_first_not_of("\r\n");
    if (start == std::string::npos) {
        bytes.clear();
        return false;
    }
    reply.assign(bytes, start);
    bytes.clear();
    return true;
}

bool AddPending(std::size_t& bytes, std::size_t& lines, std::string_view read) {
    bytes += read.size();
    lines += static_cast<std::size_t>(std::count(read.begin(), read.end(), '\n'));
    return bytes > kPendingReplyBytes || lines > kPendingReplyLines;
}

bool IsTransferEndReply(std::string_view reply) {
    return reply.starts_with("226") || reply.find("Transfer complete") != std::string_view::npos;
}

bool IsErrorReply(std::string_view reply) {
    return BeginsWithCode(reply) && (reply[0] == '4' || reply[0] == '5');
}

bool RepliesAs(std::string_view reply, std::string_view expected) {
    if (reply.find(expected) != std::string_view::npos) {
        return true;
    }
    if (!BeginsWithCode(expected) || !BeginsWithCode(reply) ||
        reply.substr(0, 3) != expected.substr(0, 3)) {
        return false;
    }
    // The code alone, "331" in "3310", is no reply code.
    return reply.size() == 3 || reply[3] == ' ' || reply[3] == '-' || reply[3] == '\r' ||
           reply[3] == '\n';
}

}  // namespace ftp
