// SPDX-License-Identifier: Apache-2.0
// The trace log. Every step of the tool writes one trace line: the program's base name, ": "
// and the message. Lines go to the debugger output always and to the upgrade log file while
// it is open. The log holds the start-up and one upgrade run; it is created fresh at start-up
// and at each run that finds it closed, and closed by the run-end clean-up.
//
// The lowest layer above the platform: every subsystem traces, so this one calls nothing but
// the platform layer and keeps the log's handle itself.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Formatting is bounded as the platform's formatted print is: 1024 bytes with the terminator.
inline constexpr std::size_t kTraceLimit = 1023;

// printf-style formatting without floating point (the formats of the wsprintf family). Safe to
// call from any thread: calls are serialised and lines never mix.
[[gnu::format(printf, 1, 2)]] void DebugTrace(const char* format, ...);

// Writes the text's bytes, without terminator, to the log when it is open; write errors are
// ignored.
void WriteLog(const char* text);

// Creates the log directory and a fresh log file; true when the log is open. When it is not,
// nothing is reported here: the caller shows the failure box and runs the run-end clean-up, and
// carries on without a log.
bool OpenUpgradeLog();
// Closes the log when it is open (the run-end clean-up calls this).
void CloseUpgradeLog();
bool UpgradeLogIsOpen();

// The pieces of a trace line, for the routine above and for tests.
// Base name of an executable path without directory ('/' or '\\') and extension.
std::string ProgramBaseName(std::string_view executablePath);
// The finished line: name, ": ", the message with CR and LF written as \r and \n, then LF CR;
// cut at kTraceLimit bytes.
std::string BuildTraceLine(std::string_view programName, std::string_view message);
