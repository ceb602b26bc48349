// SPDX-License-Identifier: Apache-2.0
// GoogleTest's Notification for the Windows build: the MinGW compiler in use has no std::mutex
// or std::condition_variable, which GoogleTest's own Notification is made of, so it is a Windows
// event here. Only GoogleTest itself uses it (to start the threads of its own tests); every other
// file sees the declaration alone. Force-included through cmake/windows.cmake.
#pragma once

namespace testing::internal {
class Notification;
}

#ifdef FLASHMOOR_GTEST_NOTIFICATION_BODY
#include <windows.h>

class testing::internal::Notification {
  public:
    Notification() : event_(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {}
    ~Notification() { CloseHandle(event_); }
    Notification(const Notification&) = delete;
    Notification& operator=(const Notification&) = delete;
    void Notify() { SetEvent(event_); }
    void WaitForNotification() { WaitForSingleObject(event_, INFINITE); }

  private:
    HANDLE event_;
};
#endif
