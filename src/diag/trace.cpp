// SPDX-License-Identifier: Apache-2.0
#include "diag/trace.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "platform/system.h"

namespace {

constexpr char kLogDirectory[] = "temp";
constexpr char kLogFile[] = "temp\\UpgradeLog.txt";

// One lock around the whole routine: the dialog thread and the FTP accept thread both trace,
// and the formatting buffer is shared. The log's handle is changed under it too, so a line is
// never written to a file being closed.
plat::Lock g_traceLock;
char g_message[kTraceLimit + 1];
plat::FileHandle g_logFile = nullptr;

}  // namespace

std::string ProgramBaseName(std::string_view executablePath) {
    const std::size_t slash = executablePath.find_last_of("/\\");
    std::string_view name =
        slash == std::string_view::npos ? executablePath : executablePath.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    if (dot != std::string_view::npos) {
        name = name.substr(0, dot);
    }
    return std::string(name);
}

std::string BuildTraceLine(std::string_view programName, std::string_view message) {
    std::string line;
    line.reserve(programName.size() + 2 + 2 * message.size() + 2);
    line.append(programName);
    line.append(": ");
    for (const char c : message) {
        if (c == '\r') {
            line.append("\\r");
        } else if (c == '\n') {
            line.append("\\n");
        } else {
            line.push_back(c);
        }
    }
    line.append("\n\r");
    if (line.size() > kTraceLimit) {
        line.resize(kTraceLimit);
    }
    return line;
}

void WriteLog(const char* text) {
    if (g_logFile != nullptr) {
        plat::WriteToFile(g_logFile, text, std::strlen(text));
    }
}

void DebugTrace(const char* format, ...) {
    std::lock_guard<plat::Lock> lock(g_traceLock);
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(g_message, sizeof g_message, format, args);
    va_end(args);
    if (n < 0) {
        g_message[0] = '\0';
    }
    // The program's name does not change while it runs; asking the system for it on every line
    // cost more than the rest of the trace together.
    static const std::string programName = ProgramBaseName(plat::ExecutableFilePath());
    std::string line = BuildTraceLine(programName, g_message);
    const std::size_t lineLength = line.size();
    line.append("\r\n");
    WriteLog(line.c_str());  // one write per line: the log gets whole lines only
    line.resize(lineLength);
    plat::DebuggerOutput(line);
}

bool OpenUpgradeLog() {
    CloseUpgradeLog();  // a handle still held would keep the old file from being removed
    plat::MakeDirectory(plat::SystemDrivePath(kLogDirectory));
    const std::string path = plat::SystemDrivePath(kLogFile);
    plat::RemoveFile(path);
    plat::FileHandle file = plat::CreateFileExclusive(path);
    {
        std::lock_guard<plat::Lock> lock(g_traceLock);
        g_logFile = file;
    }
    return file != nullptr;
}

void CloseUpgradeLog() {
    std::lock_guard<plat::Lock> lock(g_traceLock);
    if (g_logFile != nullptr) {
        plat::CloseFile(g_logFile);
        g_logFile = nullptr;
    }
}

bool UpgradeLogIsOpen() {
    std::lock_guard<plat::Lock> lock(g_traceLock);
    return g_logFile != nullptr;
}
