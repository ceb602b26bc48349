// SPDX-License-Identifier: Apache-2.0
// The device's journal: everything it saw and did, one JSON object per line.
//
// Every entry has "seq" (from 1), "ms" (milliseconds since the journal was made) and "event";
// the other fields depend on the event (devsim/README.md lists them). Raw bytes from the wire
// (HTTP requests, FTP command lines) are stored as text in which every byte is one code point
// U+0000..U+00FF, so that JSON can carry any byte; BytesFromText turns such a text back into the
// exact bytes.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace devsim {

std::string TextFromBytes(std::string_view bytes);
std::string BytesFromText(std::string_view text);

class Journal {
  public:
    // With a path the journal is also written there, one flushed line per entry.
    explicit Journal(const std::string& path = {});
    ~Journal();
    Journal(const Journal&) = delete;
    Journal& operator=(const Journal&) = delete;

    void Record(std::string_view event, nlohmann::json fields = nlohmann::json::object());

    std::vector<nlohmann::json> Entries() const;
    std::vector<nlohmann::json> Entries(std::string_view event) const;

    // Waits until the entries satisfy the predicate or the timeout ends; true when satisfied.
    bool WaitUntil(const std::function<bool(const std::vector<nlohmann::json>&)>& done,
                   std::chrono::milliseconds timeout) const;
    // Waits until at least `count` entries of the event exist.
    bool WaitFor(std::string_view event, std::chrono::milliseconds timeout,
                 std::size_t count = 1) const;

  private:
    mutable std::mutex mu_;
    mutable std::condition_variable changed_;
    std::vector<nlohmann::json> entries_;
    std::FILE* file_ = nullptr;
    std::chrono::steady_clock::time_point start_;
};

}  // namespace devsim
