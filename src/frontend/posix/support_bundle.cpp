// SPDX-License-Identifier: Apache-2.0
#include "frontend/posix/support_bundle.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "firmware/defaults.h"
#include "firmware/isp_profile.h"
#include "frontend/posix/launcher.h"
#include "frontend/posix/preflight.h"
#include "frontend/posix/run_record.h"
#include "shared/profile.h"
#include "web/requests.h"

namespace frontend {
namespace fs = std::filesystem;

namespace {

constexpr char kRemoved[] = "[removed]";

std::string Setting(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

std::string ReadWhole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The output of a program run without a shell (its stderr too), or a line saying why there is
// none.
std::string Output(const std::vector<std::string>& words) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return "(no pipe)\n";
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(fds[1], STDOUT_FILENO);
        ::dup2(fds[1], STDERR_FILENO);
        const int null = ::open("/dev/null", O_RDONLY);
        if (null >= 0)
            ::dup2(null, STDIN_FILENO);
        std::vector<char*> argv;
        for (const std::string& w : words) argv.push_back(const_cast<char*>(w.c_str()));
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(fds[1]);
    std::string out;
    if (pid > 0) {
        char buffer[4096];
        ssize_t n;
        while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0 && out.size() < (1u << 20))
            out.append(buffer, static_cast<std::size_t>(n));
        int status = 0;
        ::waitpid(pid, &status, 0);
        if (WIFEXITED(status) && WEXITSTATUS(status) == 127 && out.empty())
            out = "(" + words.front() + " is not installed)\n";
    }
    ::close(fds[0]);
    return out;
}

std::string Section(const std::string& title, const std::string& body) {
    return "== " + title + "\n" + body + (body.empty() || body.back() == '\n' ? "" : "\n") + "\n";
}

bool Write(const fs::path& path, const std::string& text, const std::vector<std::string>& secrets) {
    std::ofstream out(path, std::ios::binary);
    out << WithoutSecrets(text, secrets);
    return static_cast<bool>(out);
}

}  // namespace

std::vector<std::string> Secrets() {
    std::vector<std::string> device = {kDefaultDevicePassword};
    if (const std::string set = Setting(kDevicePasswordSetting); !set.empty())
        device.push_back(set);
    std::vector<std::string> secrets;
    for (const std::string& password : device) {
        secrets.push_back(password);
        // The web login's Basic credentials, and the password alone in Base64.
        secrets.push_back(EncodeBase64(std::string(kDefaultWebUserName) + ":" + password));
        secrets.push_back(EncodeBase64(password));
    }
    secrets.push_back(kDefaultArchivePassword);
    if (const std::string set = Setting(kArchivePasswordSetting); !set.empty())
        secrets.push_back(set);
    // Longer first, so that a secret inside another is not left half replaced.
    std::sort(secrets.begin(), secrets.end(),
              [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    secrets.erase(std::remove(secrets.begin(), secrets.end(), std::string()), secrets.end());
    return secrets;
}

std::string WithoutSecrets(std::string text, const std::vector<std::string>& secrets) {
    for (const std::string& secret : secrets) {
        if (secret.empty())
            continue;
        for (std::size_t at = text.find(secret); at != std::string::npos;
             at = text.find(secret, at + sizeof kRemoved - 1))
            text.replace(at, secret.size(), kRemoved);
    }
    return text;
}

int WriteSupportBundle(const std::string& file, const std::string& adapter, std::size_t runs) {
    std::error_code ec;
    const fs::path target = fs::absolute(file, ec);
    if (ec || target.filename().empty()) {
        std::fprintf(stderr, "flashmoor: cannot write the support bundle to %s\n", file.c_str());
        return plat::posix::kExitLauncherInput;
    }
    const std::vector<std::string> secrets = Secrets();
    const char* tmp = std::getenv("TMPDIR");
    std::string scratch =
        std::string(tmp != nullptr && *tmp ? tmp : "/tmp") + "/flashmoor-bundle-XXXXXX";
    if (::mkdtemp(scratch.data()) == nullptr) {
        std::fprintf(stderr, "flashmoor: no temporary directory for the support bundle\n");
        return plat::posix::kExitLauncherInput;
    }
    const fs::path root = fs::path(scratch) / "flashmoor-support";
    fs::create_directories(root / "logs", ec);

    std::string version = plat::posix::LauncherVersion(kProgramVersion);
    version += "built with g++ " __VERSION__ "\n";
    Write(root / "version.txt", version, secrets);
    Write(root / "system.txt",
          Section("uname -a", Output({"uname", "-a"})) +
              Section("/etc/os-release", ReadWhole("/etc/os-release")),
          secrets);
    Write(root / "network.txt",
          Section("ip address", Output({"ip", "address"})) +
              Section("ip route", Output({"ip", "route"})) +
              Section("ip rule", Output({"ip", "rule"})) +
              Section("ip neighbour", Output({"ip", "neighbour"})),
          secrets);

    // The last runs' records and kept trace logs.
    const std::string state = plat::posix::StateDirectory();
    {
        std::vector<std::string> lines;
        std::istringstream history(ReadWhole(plat::posix::HistoryFile(state)));
        for (std::string line; std::getline(history, line);) lines.push_back(line);
        std::string kept;
        for (std::size_t i = lines.size() > runs ? lines.size() - runs : 0; i < lines.size(); ++i)
            kept += lines[i] + "\n";
        Write(root / "history.jsonl", kept, secrets);
        std::vector<fs::path> logs;
        for (auto it = fs::directory_iterator(fs::path(state) / "logs", ec);
             !ec && it != fs::directory_iterator(); it.increment(ec)) {
            if (it->is_regular_file(ec))
                logs.push_back(it->path());
        }
        std::sort(logs.begin(), logs.end());  // named by their start time
        for (std::size_t i = logs.size() > runs ? logs.size() - runs : 0; i < logs.size(); ++i)
            Write(root / "logs" / logs[i].filename(), ReadWhole(logs[i]), secrets);
    }

    // A pre-flight of now, in the directory the bundle is made from.
    Write(root / "preflight.json", JsonReport(RunPreflight({adapter, true, false})), secrets);

    // The launcher's settings: the environment it reads and the start directory's ISP.txt.
    std::string settings;
    for (const char* name : {kDevicePasswordSetting, kArchivePasswordSetting}) {
        const std::string value = Setting(name);
        settings +=
            std::string(name) + "=" + (value.empty() ? "(unset: the default)" : kRemoved) + "\n";
    }
    for (const char* name : {"XDG_STATE_HOME", "HOME", "LANG", "LC_ALL", "TERM", "PATH"})
        settings += std::string(name) + "=" + Setting(name) + "\n";
    settings += "start directory=" + fs::current_path(ec).string() + "\n";
    settings += "state directory=" + state + "\n";
    const fs::path isp = fs::current_path(ec) / kIspProfileFile;
    settings += Section(std::string(kIspProfileFile),
                        fs::exists(isp, ec) ? ReadWhole(isp) : std::string("(none)"));
    Write(root / "settings.txt", settings, secrets);

    const std::string out =
        Output({"tar", "-czf", target.string(), "-C", scratch, "flashmoor-support"});
    const bool written = fs::is_regular_file(target, ec) && out.empty();
    fs::remove_all(scratch, ec);
    if (!written) {
        std::fprintf(stderr, "flashmoor: cannot write the support bundle to %s: %s\n",
                     target.c_str(), out.c_str());
        return plat::posix::kExitLauncherInput;
    }
    std::printf("support bundle: %s\n", target.c_str());
    return 0;
}

}  // namespace frontend
