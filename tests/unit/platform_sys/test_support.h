// Helpers shared by the platform tests: a scratch directory, environment overrides, text
// encodings, and a dialog that waits for a posted message (a process exit notice).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/types.h"

namespace testing_support {

// A fresh directory under $TMPDIR (or /tmp), removed with everything in it at the end.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

// Sets (or, with nullptr, unsets) an environment variable and restores it at the end.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const char* value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    std::string name_;
    std::optional<std::string> saved_;
};

std::string FixturePath(const std::string& relative);
std::vector<std::uint8_t> ReadBytes(const std::string& path);
void WriteText(const std::string& path, const std::string& text);
std::string ReadText(const std::string& path);

// UTF-8 text converted with iconv to `encoding` ("ISO-8859-1", "UTF-16LE", ...), optionally
// preceded by `bom`.
std::vector<std::uint8_t> Encode(const std::string& utf8, const char* encoding,
                                 const std::string& bom = "");

struct PostedMessage {
    plat::Window window;
    unsigned message;
    plat::WParam first;
    plat::LParam second;
};
// Runs a small dialog and calls `start` inside its loop with the dialog's window; returns the
// first `message` that reaches the dialog, or nothing when `start` fails or `timeout` passes.
std::optional<PostedMessage> StartAndWaitForPost(const std::function<bool(plat::Window)>& start,
                                                 unsigned message, std::chrono::seconds timeout);

}  // namespace testing_support
