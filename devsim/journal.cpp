// SPDX-License-Identifier: Apache-2.0
#include "devsim/journal.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace devsim {
namespace {

bool IsEvent(const nlohmann::json& entry, std::string_view event) {
    return entry.at("event").get_ref<const std::string&>() == event;
}

}  // namespace

std::string TextFromBytes(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        if (b < 0x80) {
            out.push_back(ch);
        } else {
            out.push_back(static_cast<char>(0xC0 | (b >> 6)));
            out.push_back(static_cast<char>(0x80 | (b & 0x3F)));
        }
    }
    return out;
}

std::string BytesFromText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        if ((b == 0xC2 || b == 0xC3) && i + 1 < text.size()) {
            const auto next = static_cast<unsigned char>(text[i + 1]);
            out.push_back(static_cast<char>(((b & 0x03) << 6) | (next & 0x3F)));
            ++i;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

Journal::Journal(const std::string& path) : start_(std::chrono::steady_clock::now()) {
    if (!path.empty()) {
        file_ = std::fopen(path.c_str(), "a");
        if (file_ == nullptr) {
            throw std::runtime_error("cannot open journal " + path + ": " + std::strerror(errno));
        }
    }
}

Journal::~Journal() {
    if (file_ != nullptr)
        std::fclose(file_);
}

void Journal::Record(std::string_view event, nlohmann::json fields) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - start_)
                        .count();
    nlohmann::json entry = nlohmann::json::object();
    {
        std::lock_guard lock(mu_);
        entry["seq"] = entries_.size() + 1;
        entry["ms"] = ms;
        entry["event"] = std::string(event);
        for (auto& [key, value] : fields.items()) entry[key] = std::move(value);
        if (file_ != nullptr) {
            const std::string line = entry.dump() + "\n";
            std::fwrite(line.data(), 1, line.size(), file_);
            std::fflush(file_);
        }
        entries_.push_back(std::move(entry));
    }
    changed_.notify_all();
}

std::vector<nlohmann::json> Journal::Entries() const {
    std::lock_guard lock(mu_);
    return entries_;
}

std::vector<nlohmann::json> Journal::Entries(std::string_view event) const {
    std::lock_guard lock(mu_);
    std::vector<nlohmann::json> out;
    for (const auto& e : entries_) {
        if (IsEvent(e, event))
            out.push_back(e);
    }
    return out;
}

bool Journal::WaitUntil(const std::function<bool(const std::vector<nlohmann::json>&)>& done,
                        std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mu_);
    return changed_.wait_for(lock, timeout, [&] { return done(entries_); });
}

bool Journal::WaitFor(std::string_view event, std::chrono::milliseconds timeout,
                      std::size_t count) const {
    return WaitUntil(
        [&](const std::vector<nlohmann::json>& entries) {
            std::size_t n = 0;
            for (const auto& e : entries) {
                if (IsEvent(e, event))
                    ++n;
            }
            return n >= count;
        },
        timeout);
}

}  // namespace devsim
