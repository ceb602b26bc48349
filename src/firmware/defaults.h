// SPDX-License-Identifier: Apache-2.0
// Built-in defaults that start-up loads, and the two secrets the tool needs, which are settings:
// the device login password (web and FTP login) and the firmware archive's password. Each is
// read from the environment at start-up and falls back to its built-in default.
#pragma once

#include <string_view>

inline constexpr char kDevicePasswordSetting[] = "FLASHMOOR_DEVICE_PASSWORD";
inline constexpr char kArchivePasswordSetting[] = "FLASHMOOR_ARCHIVE_PASSWORD";
inline constexpr char kDefaultDevicePassword[] = "tulipcat";
inline constexpr char kDefaultArchivePassword[] = "mixtures:59317460";
inline constexpr char kDefaultWebUserName[] = "admin";

// Sets the default addresses (192.168.1.11 for this computer, 192.168.1.254 for the device),
// the web login, the FTP and archive passwords, and clears the run flags FirmwareSent,
// UpgradeVerified and TmpStage.
void LoadDefaults();
