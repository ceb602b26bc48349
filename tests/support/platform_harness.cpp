// SPDX-License-Identifier: Apache-2.0
#include "tests/support/platform_harness.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <vector>

namespace contract {
namespace {

// Reserved by the harness: the message that starts a test's act and the timer that bounds the
// dialog. Neither reaches the test's procedure.
constexpr unsigned kActMessage = plat::kMsgUser + 0x3F00;
constexpr unsigned kBoundTimer = 0xFFFE;

struct Frame {
    plat::DialogProc proc;
    std::function<void(plat::Window)> act;
    std::chrono::milliseconds bound;
    plat::Window window = nullptr;
};
std::vector<Frame*> frames;  // innermost last

Frame* FrameOf(plat::Window w) {
    for (Frame* f : frames) {
        if (f->window == w)
            return f;
    }
    return nullptr;
}

plat::MsgResult HarnessProc(plat::Window w, unsigned m, plat::WParam a, plat::LParam b) {
    if (m == plat::kMsgInitDialog) {
        Frame* f = frames.back();
        f->window = w;
        plat::StartTimer(w, kBoundTimer, static_cast<unsigned>(f->bound.count()));
        plat::PostToWindow(w, kActMessage, 0, 0);
        return f->proc(w, m, a, b);
    }
    Frame* f = FrameOf(w);
    if (f == nullptr)
        return 0;
    if (m == kActMessage) {
        if (f->act)
            f->act(w);
        return 0;
    }
    if (m == plat::kMsgTimer && a == kBoundTimer) {
        ADD_FAILURE() << "the dialog did not end within " << f->bound.count() << " ms";
        plat::StopTimer(w, kBoundTimer);
        plat::EndModalDialog(w, -1);
        return 0;
    }
    return f->proc(w, m, a, b);
}

void SetEnvironment(const std::string& name, const char* value) {
#if defined(_WIN32)
    _putenv_s(name.c_str(), value != nullptr ? value : "");  // an empty value removes it
#else
    if (value != nullptr) {
        setenv(name.c_str(), value, 1);
    } else {
        unsetenv(name.c_str());
    }
#endif
}

}  // namespace

plat::MsgResult RunDialog(int templateId, plat::DialogProc proc,
                          std::function<void(plat::Window)> act, std::chrono::milliseconds bound) {
    Frame frame{proc, std::move(act), bound};
    frames.push_back(&frame);
    const plat::MsgResult result = plat::RunModalDialog(templateId, nullptr, HarnessProc, 0);
    frames.pop_back();
    return result;
}

namespace {

constexpr int kWaitDialog = 950;
constexpr std::array kWaitControls = {
    plat::ControlTemplate{1, plat::ControlKind::Button, "OK", 0, 0, 10, 10, 0}};
constexpr std::array kWaitTemplates = {
    plat::DialogTemplate{kWaitDialog, "Wait", 0, 0, 10, 10, "Arial", 10, 0, kWaitControls}};

struct Waiting {
    unsigned message = 0;
    std::optional<PostedMessage> received;
};
Waiting* waiting = nullptr;

constexpr unsigned kTimeoutTimer = 1;

plat::MsgResult WaitProc(plat::Window w, unsigned m, plat::WParam a, plat::LParam b) {
    if (m == waiting->message) {
        waiting->received = PostedMessage{w, m, a, b};
        plat::EndModalDialog(w, 1);
    } else if (m == plat::kMsgTimer && a == kTimeoutTimer) {
        plat::EndModalDialog(w, 0);
    }
    return 0;
}

}  // namespace

std::optional<PostedMessage> StartAndWaitForPost(const std::function<bool(plat::Window)>& start,
                                                 unsigned message, std::chrono::seconds timeout) {
    Waiting w{message, std::nullopt};
    waiting = &w;
    plat::SetDialogTemplates(kWaitTemplates);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(timeout);
    RunDialog(
        kWaitDialog, WaitProc,
        [&](plat::Window dialog) {
            plat::StartTimer(dialog, kTimeoutTimer, static_cast<unsigned>(ms.count()));
            if (!start(dialog))
                plat::EndModalDialog(dialog, 0);
        },
        ms + std::chrono::seconds(5));
    waiting = nullptr;
    return w.received;
}

TempDir::TempDir() {
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    std::random_device seed;
    std::mt19937_64 random(
        seed() ^
        static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::filesystem::path candidate =
            base / ("platform_contract." + std::to_string(random() % 1'000'000'000));
        std::error_code ec;
        if (std::filesystem::create_directory(candidate, ec)) {
            path_ = candidate.generic_string();
            return;
        }
    }
    throw std::runtime_error("no scratch directory could be made");
}

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) {
        saved_ = old;
    }
    SetEnvironment(name_, value);
}

ScopedEnv::~ScopedEnv() {
    SetEnvironment(name_, saved_ ? saved_->c_str() : nullptr);
}

bool UnderWine() {
    const char* flag = std::getenv("FLASHMOOR_UNDER_WINE");
    return flag != nullptr && std::string(flag) == "1";
}

std::string FixturePath(const std::string& relative) {
    const char* root = std::getenv("FLASHMOOR_FIXTURES");
    if (!root) {
        throw std::runtime_error("FLASHMOOR_FIXTURES is not set (run the tests through ctest)");
    }
    return std::string(root) + "/" + relative;
}

void WriteText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + path);
    }
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace contract
