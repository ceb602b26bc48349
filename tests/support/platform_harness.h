// SPDX-License-Identifier: Apache-2.0
// Helpers of the platform contract suite. They use only the layer's public headers and the
// standard library, so the suite builds for either backend: a dialog in which a test acts, a
// scratch directory, environment overrides and small file helpers.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "platform/system.h"
#include "platform/types.h"
#include "platform/ui.h"

namespace contract {

// Runs dialog `templateId` modally with `proc` and calls `act` once inside its loop, from a
// message the dialog posts itself when it is initialised. If the dialog has not ended after
// `bound`, the test fails and the dialog ends with -1. Returns the dialog's result.
plat::MsgResult RunDialog(int templateId, plat::DialogProc proc,
                          std::function<void(plat::Window)> act,
                          std::chrono::milliseconds bound = std::chrono::seconds(10));

// A message that reached a dialog: what StartAndWaitForPost returns.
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

// A fresh directory under the system's temporary directory, removed with everything in it at the
// end. `dir / "name"` is the path of an entry in it.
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

// Separates the directories of the program search path.
inline const char kSearchPathSeparator = plat::kPathSeparator == '/' ? ':' : ';';

// The Windows build running under Wine (its runner sets FLASHMOOR_UNDER_WINE): for the few checks
// where Wine is known to differ from Windows (docs/platform.md).
bool UnderWine();

// A file of the test fixtures (the directory ctest names in FLASHMOOR_FIXTURES).
std::string FixturePath(const std::string& relative);
void WriteText(const std::string& path, const std::string& text);
std::string ReadText(const std::string& path);

}  // namespace contract
