// SPDX-License-Identifier: Apache-2.0
#include "frontend/posix/run_record.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "platform/display_text.h"

namespace plat::posix {
namespace {

namespace fs = std::filesystem;

std::string CompactTime(std::chrono::system_clock::time_point t) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(t);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y%m%dT%H%M%SZ", &utc);
    return buf;
}

// Texts that came from outside (the device's answers, the registry) as the screen shows them, and
// always valid UTF-8 for the JSON writer.
std::string Shown(const std::string& text) {
    return WithoutControls(text, TextEncoding::Utf8);
}

nlohmann::json TextOrNull(const std::string& text) {
    return text.empty() ? nlohmann::json(nullptr) : nlohmann::json(Shown(text));
}

// Copies a file to `to`, which only the user may read or write (the trace log holds the device's
// status page). A file already there is overwritten and gets that mode too.
bool CopyPrivately(const std::string& from, const std::string& to) {
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (in < 0)
        return false;
    const int out =
        ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
    bool ok = out >= 0 && ::fchmod(out, 0600) == 0;
    char buffer[65536];
    while (ok) {
        const ssize_t got = ::read(in, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            ok = got == 0;
            break;
        }
        for (ssize_t done = 0; ok && done < got;) {
            const ssize_t put = ::write(out, buffer + done, static_cast<std::size_t>(got - done));
            if (put < 0 && errno == EINTR)
                continue;
            ok = put > 0;
            done += put > 0 ? put : 0;
        }
    }
    ::close(in);
    if (out >= 0 && ::close(out) != 0)
        ok = false;
    if (!ok && out >= 0)
        ::unlink(to.c_str());
    return ok;
}

// A field of a record as the list shows it: its text, or "-" when it is missing or no text.
std::string TextField(const nlohmann::json& j, const char* key) {
    if (!j.is_object())
        return "-";
    const auto it = j.find(key);
    return it != j.end() && it->is_string() ? it->get<std::string>() : std::string("-");
}

std::string NumberField(const nlohmann::json& j, const char* key) {
    const auto it = j.find(key);
    return it != j.end() && it->is_number_integer() ? std::to_string(it->get<long long>())
                                                    : std::string("-");
}

}  // namespace

std::string IsoTime(std::chrono::system_clock::time_point t) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(t);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return buf;
}

std::string StateDirectory() {
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state != nullptr && state[0] == '/')
        return std::string(state) + "/flashmoor";
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] != '/') {
        const passwd* user = ::getpwuid(::getuid());
        home = user != nullptr && user->pw_dir != nullptr ? user->pw_dir : ".";
    }
    return std::string(home) + "/.local/state/flashmoor";
}

std::string HistoryFile(const std::string& stateDirectory) {
    return stateDirectory + "/history.jsonl";
}

std::string RecordJson(const RunRecord& r) {
    nlohmann::json j;
    j["start"] = IsoTime(r.start);
    j["end"] = IsoTime(r.end);
    j["adapter"] = TextOrNull(r.adapter);
    j["pc_address"] = TextOrNull(r.pcAddress);
    j["device"] = {{"address", TextOrNull(r.deviceAddress)}, {"mac", TextOrNull(r.deviceMac)}};
    j["version_before"] = TextOrNull(r.versionBefore);
    j["version_after"] = TextOrNull(r.versionAfter);
    j["target"] = TextOrNull(r.target);
    j["upgrade_path"] = r.upgradePath != 0 ? nlohmann::json(r.upgradePath) : nlohmann::json();
    j["outcome"] = r.outcome;
    j["outcome_code"] = r.outcomeCode;
    j["stage"] = r.stage;
    j["exit_code"] = r.exitCode;
    j["message"] = TextOrNull(r.message);
    nlohmann::json lines = nlohmann::json::array();
    for (const std::string& l : r.statusLines) lines.push_back(Shown(l));
    j["status"] = lines;
    j["trace_log"] = TextOrNull(r.traceLog);
    nlohmann::json notes = nlohmann::json::array();
    for (const std::string& n : r.notes) notes.push_back(Shown(n));
    j["notes"] = notes;
    return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

bool AppendRecordLine(const std::string& path, const std::string& line, std::string& error) {
    std::error_code ec;
    const fs::path parent = fs::path(path).parent_path();
    if (!parent.empty())
        fs::create_directories(parent, ec);
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd < 0) {
        error = "cannot append to " + path + ": " + std::strerror(errno);
        return false;
    }
    const std::string whole = line + "\n";
    // One write, so that records of runs that end at the same time never interleave.
    const ssize_t n = ::write(fd, whole.data(), whole.size());
    ::close(fd);
    if (n != static_cast<ssize_t>(whole.size())) {
        error = "cannot append to " + path;
        return false;
    }
    return true;
}

std::string KeepTraceLog(const std::string& traceLog, const std::string& stateDirectory,
                         std::chrono::system_clock::time_point start) {
    std::error_code ec;
    if (!fs::is_regular_file(traceLog, ec))
        return {};
    const fs::path dir = fs::path(stateDirectory) / "logs";
    fs::create_directories(dir, ec);
    const std::string stem = CompactTime(start) + "-" + std::to_string(::getpid());
    const fs::path kept = dir / (stem + "-UpgradeLog.txt");
    if (!CopyPrivately(traceLog, kept.string()))
        return {};
    // The names sort by time: the oldest beyond the newest kKeptLogs go.
    std::vector<fs::path> logs;
    for (const auto& entry : fs::directory_iterator(dir, ec)) {
        if (entry.is_regular_file(ec) &&
            entry.path().filename().string().ends_with("-UpgradeLog.txt"))
            logs.push_back(entry.path());
    }
    std::sort(logs.begin(), logs.end());
    for (std::size_t i = 0; i + kKeptLogs < logs.size(); ++i) fs::remove(logs[i], ec);
    return kept.string();
}

int PrintHistory(std::FILE* out, std::FILE* err, const std::string& stateDirectory) {
    const std::string path = HistoryFile(stateDirectory);
    std::ifstream in(path);
    std::string line;
    int listed = 0;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        const nlohmann::json j = nlohmann::json::parse(line, nullptr, false);
        if (j.is_discarded() || !j.is_object()) {
            // A line cut short (a full disk, a program killed while writing) or edited by hand.
            std::fprintf(err, "flashmoor: %s: line %d is not a record; passed over\n", path.c_str(),
                         number);
            continue;
        }
        const auto device = j.find("device");
        const nlohmann::json noDevice = nlohmann::json::object();
        const nlohmann::json& d = device != j.end() ? *device : noDevice;
        const std::string row =
            TextField(j, "start") + "  " + TextField(j, "outcome") + " (" +
            NumberField(j, "outcome_code") + ")  device " + TextField(d, "address") + " " +
            TextField(d, "mac") + "  " + TextField(j, "version_before") + " -> " +
            TextField(j, "version_after") + "  log " + TextField(j, "trace_log");
        std::fprintf(out, "%s\n", WithoutControls(row, TextEncoding::Utf8).c_str());
        ++listed;
    }
    if (listed == 0)
        std::fprintf(out, "no runs recorded in %s\n", path.c_str());
    return listed;
}

}  // namespace plat::posix
