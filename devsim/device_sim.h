// SPDX-License-Identifier: Apache-2.0
// A simulated ADSL modem-router: its web server (status page, save, reset, reboot) and its FTP
// server (active mode), the flash behind them, reboots, and switchable faults.
//
// Start() binds the configured address only and returns once both servers listen; Stop() (or
// the destructor) closes everything and joins every thread. All that the device sees and does is
// written to its journal.
#pragma once

#include <atomic>
#include <condition_variable>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "devsim/config.h"
#include "devsim/journal.h"
#include "devsim/storage.h"

namespace devsim {

// What the device is, as a snapshot.
struct DeviceState {
    std::string firmwareVersion;  // the version the status page shows
    std::string customerVersion;  // empty: none shown
    std::string pendingVersion;   // from the last stored image; shown after the next reboot
    bool reachable = false;       // both servers listening
    bool settingsAtDefaults = false;
    int boots = 0;  // completed reboots since Start()
    int settingsSaves = 0;
};

class DeviceSim {
  public:
    // Opens the journal file, if one is configured (throws std::runtime_error when it cannot).
    explicit DeviceSim(Config config);
    ~DeviceSim();
    DeviceSim(const DeviceSim&) = delete;
    DeviceSim& operator=(const DeviceSim&) = delete;

    // Throws std::invalid_argument for an unusable configuration and std::runtime_error when a
    // server cannot listen.
    void Start();
    void Stop();

    const Config& config() const { return config_; }
    const Journal& journal() const { return *journal_; }
    Journal& journal() { return *journal_; }
    DeviceState State() const;

    // Reboots as the reboot page does.
    void Reboot(const std::string& reason);
    // Ends a reboot now, as if its time were over; also brings back a device that would never
    // return by itself.
    void FinishReboot();

  private:
    class FtpSession;
    struct Worker {
        std::thread thread;
        std::atomic<bool> done{false};
    };

    void Supervise();
    void OpenListeners();
    void CloseListeners();
    void AcceptOn(int listenFd, bool web);
    void ReapWorkers(bool all);
    void ServeWeb(int fd, int id, const std::string& peer,
                  const std::vector<ScheduledFault>& connectionFaults);
    void ServeFtp(int fd, int id, const std::string& peer);
    void Wake();

    // Connections register their sockets so that a reboot or Stop() can cut them.
    void Register(int fd);
    void Unregister(int fd);  // the owner closes the socket afterwards
    void CutConnections();

    // Pauses for the configured reply delay; false when the device is stopping.
    bool ReplyDelay();
    // Pauses for `ms` milliseconds; false when the device is stopping.
    bool Pause(long ms);
    // Counts one occurrence of each kind and returns the schedule's entries that act on it
    // (fault_point.cpp). An entry that breaks the device makes BrokenAction() answer from then on.
    std::vector<ScheduledFault> Match(std::initializer_list<std::string_view> kinds);
    std::optional<FaultAction> BrokenAction();
    // The silent action: reads and drops whatever the peer sends until it closes.
    void StaySilent(int fd);
    bool Stopping() const { return stopping_.load(); }

    // Device actions of the web pages.
    void SaveSettings();
    void ResetSettings();
    void StoredFile(const FileInfo& info, const std::vector<std::uint8_t>& data);

    std::string StatusPage() const;

    Config config_;
    std::unique_ptr<Journal> journal_;
    std::unique_ptr<Storage> storage_;

    mutable std::mutex mu_;
    std::condition_variable stopCv_;
    std::atomic<bool> stopping_{false};
    bool started_ = false;
    DeviceState state_;
    bool rebootRequested_ = false;
    std::chrono::steady_clock::time_point bootAt_{};
    bool down_ = false;
    bool finishRequested_ = false;
    bool broken_ = false;  // the fault point has been reached
    FaultAction brokenAction_ = FaultAction::kRefuse;
    std::vector<ScheduledFault> schedule_;     // the schedule and the switches as its entries
    std::map<std::string, int> seen_;          // occurrences of each kind since start
    std::map<std::string, int> seenThisBoot_;  // ... since the last reboot ended
    // What the reboot under way does, by the schedule.
    std::chrono::milliseconds rebootTimeThisTime_{0};
    bool neverReturnThisTime_ = false;
    bool oldVersionThisTime_ = false;
    std::string versionThisTime_;
    std::set<int> connections_;
    std::atomic<int> nextConnection_{1};

    int webListen_ = -1;
    int ftpListen_ = -1;
    int wakeRead_ = -1;
    int wakeWrite_ = -1;
    std::thread supervisor_;
    std::list<std::unique_ptr<Worker>> workers_;  // touched by the supervisor thread only
};

}  // namespace devsim
