#include "platform/posix/run_record.h"

#include <fcntl.h>
#include <pwd.h>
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
    fs::copy_file(traceLog, kept, fs::copy_options::overwrite_existing, ec);
    if (ec)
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

int PrintHistory(std::FILE* out, const std::string& stateDirectory) {
    std::ifstream in(HistoryFile(stateDirectory));
    std::string line;
    int listed = 0;
    auto text = [](const nlohmann::json& j, const char* key) {
        const auto it = j.find(key);
        return it != j.end() && it->is_string() ? it->get<std::string>() : std::string("-");
    };
    while (std::getline(in, line)) {
        const nlohmann::json j = nlohmann::json::parse(line, nullptr, false);
        if (j.is_discarded() || !j.is_object())
            continue;
        const nlohmann::json device = j.value("device", nlohmann::json::object());
        const std::string row = text(j, "start") + "  " + text(j, "outcome") + " (" +
                                std::to_string(j.value("outcome_code", -1)) + ")  device " +
                                text(device, "address") + " " + text(device, "mac") + "  " +
                                text(j, "version_before") + " -> " + text(j, "version_after") +
                                "  log " + text(j, "trace_log");
        std::fprintf(out, "%s\n", WithoutControls(row, TextEncoding::Utf8).c_str());
        ++listed;
    }
    if (listed == 0)
        std::fprintf(out, "no runs recorded in %s\n", HistoryFile(stateDirectory).c_str());
    return listed;
}

}  // namespace plat::posix
