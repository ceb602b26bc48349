// The device's replies on the control connection, whole: TCP may cut a reply or join several in
// one read, so the bytes are gathered and taken off one complete reply at a time, in order.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ftp {

// The most a single reply may hold, all its lines and line ends included.
inline constexpr std::size_t kReplyBufferSize = 16000;

enum class ReplyTake {
    kNone,     // no complete reply yet
    kReply,    // one reply taken off
    kTooLong,  // the reply at the front does not fit its buffer
};

// Takes the first complete reply off the front of `bytes` into `reply`, exactly as received:
// one line ended by a line feed ("226 Transfer complete\r\n"), or, for a reply that begins with
// a code and "-", every line through the one that begins with the same code and a blank.
// Lines that hold nothing but a line end are no reply and are dropped.
ReplyTake TakeReply(std::string& bytes, std::string& reply);

// A reply that refuses or fails the command: a 4xx or 5xx code.
bool IsErrorReply(std::string_view reply);

}  // namespace ftp
