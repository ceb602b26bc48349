// SPDX-License-Identifier: Apache-2.0
// The device's fault point: where it breaks, and what every exchange gets from then on.
#include <sys/socket.h>

#include <cerrno>
#include <charconv>
#include <climits>

#include "devsim/device_sim.h"

namespace devsim {

// The same words that ParseFaultPoint() accepts; Match() writes them to the journal.
const char* FaultActionName(FaultAction action) {
    switch (action) {
        case FaultAction::kRefuse:
            return "refuse";
        case FaultAction::kSilent:
            return "silent";
        case FaultAction::kDrop:
            return "drop";
    }
    return "?";
}

// Splits from the right, so the kind itself may contain colons. "STOR:2:drop" has its last colon
// at 6 and the one before at 4, giving kind "STOR", count "2" and action "drop".
std::optional<FaultPoint> ParseFaultPoint(std::string_view text) {
    const std::size_t actionAt = text.rfind(':');
    // With a colon at 0, actionAt - 1 would wrap around and the second search would cover the
    // whole text again.
    if (actionAt == std::string_view::npos || actionAt == 0) {
        return std::nullopt;
    }
    const std::size_t nthAt = text.rfind(':', actionAt - 1);
    // A colon at 0 here means an empty kind, which FaultPoint reserves for "no fault point".
    if (nthAt == std::string_view::npos || nthAt == 0) {
        return std::nullopt;
    }
    FaultPoint point;
    point.kind = std::string(text.substr(0, nthAt));
    const std::string_view nth = text.substr(nthAt + 1, actionAt - nthAt - 1);
    const auto [end, ec] = std::from_chars(nth.data(), nth.data() + nth.size(), point.nth);
    // from_chars() stops at the first character that does not fit, so the end test rejects "2x".
    // Empty and overflowing counts come back as errors, and 0 or -1 parse but fail the last test.
    if (ec != std::errc() || end != nth.data() + nth.size() || point.nth < 1) {
        return std::nullopt;
    }
    const std::string_view action = text.substr(actionAt + 1);
    if (action == "refuse") {
        point.action = FaultAction::kRefuse;
    } else if (action == "silent") {
        point.action = FaultAction::kSilent;
    } else if (action == "drop") {
        point.action = FaultAction::kDrop;
    } else {
        return std::nullopt;
    }
    return point;
}

// Switches absent here are not turned into entries; replyDelay, for one, is read from the
// configuration by ReplyDelay().
std::vector<ScheduledFault> SwitchesAsSchedule(const Config& config) {
    const Faults& faults = config.faults;
    std::vector<ScheduledFault> out;
    // The returned reference points into the vector and may dangle after the next add(), so each
    // caller uses it in the same statement.
    auto add = [&out](std::string kind, int first, int last, Act act) -> ScheduledFault& {
        ScheduledFault fault;
        fault.kind = std::move(kind);
        fault.first = first;
        fault.last = last;
        fault.act = act;
        return out.emplace_back(std::move(fault));
    };
    if (!faults.faultAt.kind.empty()) {
        // First and last are equal, so the entry matches one occurrence. The ranges up to INT_MAX
        // below match from the first occurrence on.
        add(faults.faultAt.kind, faults.faultAt.nth, faults.faultAt.nth, Act::kBreak).breakAction =
            static_cast<int>(faults.faultAt.action);
    }
    // A count of 3 gives the range 1 to 3: three connections are reset and the fourth is served.
    if (faults.refuseWebConnections > 0)
        add("web", 1, faults.refuseWebConnections, Act::kReset);
    if (faults.refuseStore)
        add("STOR", 1, INT_MAX, Act::kReply).text = "550 {arg}: Permission denied.";
    if (faults.splitReplies > 0) {
        add("ftp", 1, INT_MAX, Act::kSplit).number = static_cast<long>(faults.splitReplies);
    }
    if (faults.joinLoginReplies)
        add("greeting", 1, INT_MAX, Act::kCoalesce);
    if (faults.mergeTransferReplies)
        add("STOR", 1, INT_MAX, Act::kCoalesce);
    if (faults.openingBeforeConnect)
        add("STOR", 1, INT_MAX, Act::kOpeningFirst);
    if (faults.dropDataAfter > 0)
        add("data", 1, INT_MAX, Act::kCutData).number = static_cast<long>(faults.dropDataAfter);
    if (faults.neverReturn)
        add("reboot", 1, INT_MAX, Act::kNever);
    if (!config.versionAfterReboot.empty())
        add("reboot", 1, INT_MAX, Act::kVersion).text = config.versionAfterReboot;
    return out;
}

// Calling this is what counts an occurrence, so callers must call it once per event. Entries are
// journaled after mu_ is released.
std::vector<ScheduledFault> DeviceSim::Match(std::initializer_list<std::string_view> kinds) {
    std::vector<ScheduledFault> hits;
    std::vector<nlohmann::json> entries;
    {
        std::lock_guard lock(mu_);
        for (std::string_view kind : kinds) {
            const int nth = ++seen_[std::string(kind)];
            const int nthThisBoot = ++seenThisBoot_[std::string(kind)];
            for (const ScheduledFault& fault : schedule_) {
                if (fault.kind != kind)
                    continue;
                if (fault.boot >= 0 && fault.boot != state_.boots)
                    continue;
                // An entry tied to a boot counts from that boot's start. After three STORs and one
                // reboot, the second STOR has nth 5 but nthThisBoot 2, so an entry with boot 1 and
                // first 2 matches it.
                const int n = fault.boot >= 0 ? nthThisBoot : nth;
                if (n < fault.first || n > fault.last)
                    continue;
                // A break is not returned among the hits; callers learn of it from BrokenAction().
                // The first break wins, and later ones are skipped without a journal entry.
                if (fault.act == Act::kBreak) {
                    if (broken_)
                        continue;
                    broken_ = true;
                    brokenAction_ = static_cast<FaultAction>(fault.breakAction);
                    entries.push_back({{"event", "fault_point"},
                                       {"kind", fault.kind},
                                       {"nth", n},
                                       {"action", FaultActionName(brokenAction_)}});
                } else {
                    hits.push_back(fault);
                }
                // A break that comes from a numbered schedule line is journaled twice, as
                // "fault_point" and as "fault".
                if (fault.line > 0) {
                    entries.push_back({{"event", "fault"},
                                       {"line", fault.line},
                                       {"entry", FaultLineText(fault)},
                                       {"kind", fault.kind},
                                       {"nth", n},
                                       {"action", ActName(fault.act)}});
                }
            }
        }
    }
    for (nlohmann::json& entry : entries) {
        const std::string event = entry["event"];
        entry.erase("event");
        journal_->Record(event, std::move(entry));
    }
    return hits;
}

// Rebooting does not clear the flag; Start() does.
std::optional<FaultAction> DeviceSim::BrokenAction() {
    std::lock_guard lock(mu_);
    if (!broken_)
        return std::nullopt;
    return brokenAction_;
}

// Only stopping_ ends the wait early; a reboot that cuts the connection meanwhile does not.
bool DeviceSim::Pause(long ms) {
    std::unique_lock lock(mu_);
    return !stopCv_.wait_for(lock, std::chrono::milliseconds(ms),
                             [this] { return stopping_.load(); });
}

void DeviceSim::StaySilent(int fd) {
    char buf[4096];
    while (!Stopping()) {
        // This call can block without limit, so on a stop or reboot it is the shutdown() in
        // CutConnections() that ends it, by making recv() return 0.
        const ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return;
        }
    }
}

}  // namespace devsim
