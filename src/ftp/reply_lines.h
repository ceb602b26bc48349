// SPDX-License-Identifier: Apache-2.0
// The device's replies on the control connection, whole: TCP may cut a reply or join several in
// one read, so the bytes are gathered and taken off one complete reply at a time, in order.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ftp {

// The most a single reply may hold, all its lines and line ends included.
inline constexpr std::size_t kReplyBufferSize = 16000;

// What the device may send before the exchange has judged it. While a reply is being judged
// (a file waits for its data connection or is being sent) later reads only gather: more bytes or
// more lines than these waiting are a device that floods the control connection. Outside that, a
// state takes at most kRepliesPerState replies before the exchange moves on; a device that sends
// more, each judged and dropped (and each re-arming the login watchdog), floods it too.
inline constexpr std::size_t kPendingReplyBytes = 2 * kReplyBufferSize;
inline constexpr std::size_t kPendingReplyLines = 64;
inline constexpr unsigned kRepliesPerState = 64;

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

// Once the device has closed the connection no line end can follow: what is left after the
// whole replies (a last line without its line end, an unfinished multi-line reply) is taken off
// as the last reply. False when nothing but line ends is left.
bool TakeLastReply(std::string& bytes, std::string& reply);

// Adds one read made while a reply is being judged to the tally of what waits unjudged; true
// once more has arrived than may wait (kPendingReplyBytes, kPendingReplyLines).
bool AddPending(std::size_t& bytes, std::size_t& lines, std::string_view read);

// A reply that says the transfer is over: a 226, or the design's "Transfer complete".
bool IsTransferEndReply(std::string_view reply);

// A reply that refuses or fails the command: a 4xx or 5xx code.
bool IsErrorReply(std::string_view reply);

// Whether a reply answers as `expected` (a code and the design's wording, "331 Password
// required"): it holds that text, or it carries the same code, as the reply of a server that words
// it in its own way ("331 Please specify the password.", a "150-" reply of several lines). An
// expected text without a code of its own is matched as text only.
bool RepliesAs(std::string_view reply, std::string_view expected);

}  // namespace ftp
