// SPDX-License-Identifier: Apache-2.0
#include "devsim/device_sim.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "devsim/fwimage.h"
#include "devsim/net.h"
#include "devsim/status_page.h"

namespace devsim {
namespace {

constexpr auto kPollSlice = std::chrono::milliseconds(200);

std::string PageStyleName(PageStyle style) {
    switch (style) {
        case PageStyle::kScript:
            return "script";
        case PageStyle::kTable0809:
            return "table0809";
        case PageStyle::kTableOld:
            return "old";
    }
    return "?";
}

bool SameNameIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

bool IsImageName(std::string_view name) {
    return SameNameIgnoringCase(name, "vxWorks.z");
}

}  // namespace

DeviceSim::DeviceSim(Config config)
    : config_(std::move(config)), journal_(std::make_unique<Journal>(config_.journalPath)) {}

DeviceSim::~DeviceSim() {
    Stop();
}

void DeviceSim::Start() {
    if (started_)
        throw std::logic_error("the device simulator is already running");
    if (std::string problem = CheckConfig(config_); !problem.empty()) {
        throw std::invalid_argument(problem);
    }
    storage_ = std::make_unique<Storage>(config_.storageDir);
    state_ = DeviceState{};
    state_.firmwareVersion = config_.firmwareVersion;
    state_.customerVersion = config_.customerVersion;
    stopping_ = false;
    rebootRequested_ = false;
    finishRequested_ = false;
    down_ = false;
    schedule_ = SwitchesAsSchedule(config_);
    schedule_.insert(schedule_.end(), config_.schedule.begin(), config_.schedule.end());
    seen_.clear();
    seenThisBoot_.clear();
    broken_ = false;
    neverReturnThisTime_ = oldVersionThisTime_ = false;
    versionThisTime_.clear();

    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) {
        throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
    }
    wakeRead_ = pipeFds[0];
    wakeWrite_ = pipeFds[1];
    try {
        OpenListeners();
    } catch (...) {
        CloseListeners();
        close(wakeRead_);
        close(wakeWrite_);
        wakeRead_ = wakeWrite_ = -1;
        throw;
    }
    state_.reachable = true;
    journal_->Record("start", {{"address", config_.address},
                               {"web_port", config_.webPort},
                               {"ftp_port", config_.ftpPort},
                               {"version", state_.firmwareVersion},
                               {"customer_version", state_.customerVersion},
                               {"page_style", PageStyleName(config_.pageStyle)},
                               {"mac", LanMac(config_)},
                               {"maker_prefix", config_.makerPrefix},
                               {"reboot_ms", config_.rebootTime.count()}});
    started_ = true;
    supervisor_ = std::thread([this] { Supervise(); });
}

void DeviceSim::Stop() {
    if (!started_)
        return;
    {
        std::lock_guard lock(mu_);
        stopping_ = true;
    }
    stopCv_.notify_all();
    Wake();
    supervisor_.join();
    close(wakeRead_);
    close(wakeWrite_);
    wakeRead_ = wakeWrite_ = -1;
    started_ = false;
    {
        std::lock_guard lock(mu_);
        state_.reachable = false;
    }
    journal_->Record("stop");
}

DeviceState DeviceSim::State() const {
    std::lock_guard lock(mu_);
    return state_;
}

void DeviceSim::Reboot(const std::string& reason) {
    {
        std::lock_guard lock(mu_);
        if (down_ || rebootRequested_)
            return;
    }
    // The schedule says how this reboot goes: how long it takes, whether the device comes back
    // and with which version.
    const std::vector<ScheduledFault> hits = Match({"reboot"});
    {
        std::lock_guard lock(mu_);
        if (down_ || rebootRequested_)
            return;
        rebootRequested_ = true;
        rebootTimeThisTime_ = config_.rebootTime;
        neverReturnThisTime_ = oldVersionThisTime_ = false;
        versionThisTime_.clear();
        for (const ScheduledFault& fault : hits) {
            if (fault.act == Act::kTakes) {
                rebootTimeThisTime_ = std::chrono::milliseconds(fault.number);
            } else if (fault.act == Act::kNever) {
                neverReturnThisTime_ = true;
            } else if (fault.act == Act::kVersion) {
                versionThisTime_ = fault.text;
                oldVersionThisTime_ = false;
            } else if (fault.act == Act::kOld) {
                oldVersionThisTime_ = true;
                versionThisTime_.clear();
            }
        }
        journal_->Record("reboot", {{"reason", reason},
                                    {"reboot_ms", rebootTimeThisTime_.count()},
                                    {"comes_back", !neverReturnThisTime_}});
    }
    Wake();
}

void DeviceSim::FinishReboot() {
    {
        std::lock_guard lock(mu_);
        finishRequested_ = true;
    }
    Wake();
}

void DeviceSim::Wake() {
    if (wakeWrite_ < 0)
        return;
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = write(wakeWrite_, &byte, 1);
}

void DeviceSim::OpenListeners() {
    if (webListen_ < 0)
        webListen_ = net::Listen(config_.address, config_.webPort);
    if (ftpListen_ < 0)
        ftpListen_ = net::Listen(config_.address, config_.ftpPort);
}

void DeviceSim::CloseListeners() {
    for (int* fd : {&webListen_, &ftpListen_}) {
        if (*fd >= 0)
            close(*fd);
        *fd = -1;
    }
}

void DeviceSim::Register(int fd) {
    std::lock_guard lock(mu_);
    connections_.insert(fd);
}

void DeviceSim::Unregister(int fd) {
    std::lock_guard lock(mu_);
    connections_.erase(fd);
}

void DeviceSim::CutConnections() {
    std::lock_guard lock(mu_);
    for (int fd : connections_) shutdown(fd, SHUT_RDWR);
}

bool DeviceSim::ReplyDelay() {
    std::unique_lock lock(mu_);
    if (config_.faults.replyDelay.count() == 0)
        return !stopping_;
    return !stopCv_.wait_for(lock, config_.faults.replyDelay, [this] { return stopping_.load(); });
}

void DeviceSim::Supervise() {
    while (!Stopping()) {
        auto wait = kPollSlice;
        bool goDown = false;
        bool comeBack = false;
        {
            std::lock_guard lock(mu_);
            if (rebootRequested_) {
                rebootRequested_ = false;
                down_ = true;
                goDown = true;
                bootAt_ = std::chrono::steady_clock::now() + rebootTimeThisTime_;
                state_.reachable = false;
            }
        }
        if (goDown) {
            CloseListeners();
            CutConnections();
            journal_->Record("down");
        }
        {
            std::lock_guard lock(mu_);
            if (down_ && finishRequested_) {
                comeBack = true;
            } else if (down_ && !neverReturnThisTime_) {
                const auto now = std::chrono::steady_clock::now();
                if (now >= bootAt_) {
                    comeBack = true;
                } else {
                    wait = std::min(
                        wait, std::chrono::duration_cast<std::chrono::milliseconds>(bootAt_ - now) +
                                  std::chrono::milliseconds(1));
                }
            }
        }
        if (comeBack) {
            try {
                OpenListeners();
                std::lock_guard lock(mu_);
                down_ = false;
                finishRequested_ = false;
                state_.reachable = true;
                if (!state_.pendingVersion.empty() && !oldVersionThisTime_) {
                    state_.firmwareVersion = state_.pendingVersion;
                }
                state_.pendingVersion.clear();
                if (!versionThisTime_.empty()) {
                    state_.firmwareVersion = versionThisTime_;
                }
                ++state_.boots;
                seenThisBoot_.clear();
                journal_->Record("boot", {{"version", state_.firmwareVersion},
                                          {"settings_at_defaults", state_.settingsAtDefaults},
                                          {"boots", state_.boots}});
            } catch (const std::exception& e) {
                CloseListeners();
                journal_->Record("error", {{"what", e.what()}});
            }
        }

        pollfd fds[3];
        nfds_t count = 0;
        fds[count++] = {wakeRead_, POLLIN, 0};
        if (webListen_ >= 0)
            fds[count++] = {webListen_, POLLIN, 0};
        if (ftpListen_ >= 0)
            fds[count++] = {ftpListen_, POLLIN, 0};
        const int ready = poll(fds, count, static_cast<int>(wait.count()));
        if (ready > 0) {
            char drain[64];
            while (read(wakeRead_, drain, sizeof drain) > 0) {
            }
            for (nfds_t i = 1; i < count; ++i) {
                if ((fds[i].revents & POLLIN) != 0)
                    AcceptOn(fds[i].fd, fds[i].fd == webListen_);
            }
        }
        ReapWorkers(false);
    }
    CloseListeners();
    CutConnections();
    ReapWorkers(true);
}

void DeviceSim::AcceptOn(int listenFd, bool web) {
    const int fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0)
        return;
    const int id = nextConnection_++;
    const auto peer = net::PeerOf(fd);
    const std::string peerText = peer ? net::Endpoint(*peer) : "?";
    std::vector<ScheduledFault> webHits;
    if (web) {
        std::vector<ScheduledFault> hits = Match({"web"});
        const bool refuse = std::any_of(hits.begin(), hits.end(),
                                        [](const auto& f) { return f.act == Act::kReset; });
        if (refuse) {
            journal_->Record("http_refused", {{"conn", id}, {"peer", peerText}});
            net::CloseWithReset(fd);
            return;
        }
        webHits = std::move(hits);
    }
    Register(fd);
    auto worker = std::make_unique<Worker>();
    Worker* raw = worker.get();
    workers_.push_back(std::move(worker));
    raw->thread = std::thread([this, raw, fd, id, web, peerText, hits = std::move(webHits)] {
        if (web) {
            ServeWeb(fd, id, peerText, hits);
        } else {
            ServeFtp(fd, id, peerText);
        }
        Unregister(fd);
        close(fd);
        raw->done = true;
    });
}

void DeviceSim::ReapWorkers(bool all) {
    for (auto it = workers_.begin(); it != workers_.end();) {
        if (all || (*it)->done) {
            (*it)->thread.join();
            it = workers_.erase(it);
        } else {
            ++it;
        }
    }
}

void DeviceSim::SaveSettings() {
    std::lock_guard lock(mu_);
    ++state_.settingsSaves;
    journal_->Record("settings_saved", {{"saves", state_.settingsSaves}});
}

void DeviceSim::ResetSettings() {
    std::lock_guard lock(mu_);
    state_.settingsAtDefaults = true;
    journal_->Record("settings_reset");
}

void DeviceSim::StoredFile(const FileInfo& info, const std::vector<std::uint8_t>& data) {
    const std::string name = info.devicePath.substr(info.devicePath.rfind('/') + 1);
    const std::string* declared = nullptr;
    for (const auto& [imageName, version] : config_.imageVersions) {
        if (SameNameIgnoringCase(name, imageName))
            declared = &version;  // the last one given for a name counts
    }
    if (!IsImageName(name) && declared == nullptr)
        return;
    std::optional<std::string> version = fwimage::ReadImageVersion(data);
    const char* source = version ? "header" : nullptr;
    // A declared version stands for an image without our header; one that begins like a headed
    // image but does not hold is damaged, and a damaged image installs nothing.
    if (!version && declared != nullptr && !fwimage::HasImageMagic(data)) {
        version = *declared;
        source = "image-version";
    }
    std::lock_guard lock(mu_);
    state_.pendingVersion = version.value_or("");
    journal_->Record("firmware_image",
                     {{"path", info.devicePath},
                      {"version", version ? nlohmann::json(*version) : nlohmann::json(nullptr)},
                      {"source", source ? nlohmann::json(source) : nlohmann::json(nullptr)}});
}

std::string DeviceSim::StatusPage() const {
    std::lock_guard lock(mu_);
    return StatusPageBody(config_, state_.firmwareVersion, state_.customerVersion);
}

}  // namespace devsim
