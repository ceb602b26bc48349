// The device's fault point: where it breaks, and what every exchange gets from then on.
#include <sys/socket.h>

#include <cerrno>
#include <charconv>

#include "devsim/device_sim.h"

namespace devsim {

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

std::optional<FaultPoint> ParseFaultPoint(std::string_view text) {
    const std::size_t actionAt = text.rfind(':');
    if (actionAt == std::string_view::npos || actionAt == 0) {
        return std::nullopt;
    }
    const std::size_t nthAt = text.rfind(':', actionAt - 1);
    if (nthAt == std::string_view::npos || nthAt == 0) {
        return std::nullopt;
    }
    FaultPoint point;
    point.kind = std::string(text.substr(0, nthAt));
    const std::string_view nth = text.substr(nthAt + 1, actionAt - nthAt - 1);
    const auto [end, ec] = std::from_chars(nth.data(), nth.data() + nth.size(), point.nth);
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

std::optional<FaultAction> DeviceSim::FaultAt(std::string_view kind) {
    const FaultPoint& point = config_.faults.faultAt;
    if (point.kind.empty()) {
        return std::nullopt;
    }
    bool reached = false;
    {
        std::lock_guard lock(mu_);
        if (!broken_ && kind == point.kind && ++faultPointSeen_ >= point.nth) {
            broken_ = true;
            reached = true;
        }
        if (!broken_) {
            return std::nullopt;
        }
    }
    if (reached) {
        journal_->Record(
            "fault_point",
            {{"kind", point.kind}, {"nth", point.nth}, {"action", FaultActionName(point.action)}});
    }
    return point.action;
}

void DeviceSim::StaySilent(int fd) {
    char buf[4096];
    while (!Stopping()) {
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
