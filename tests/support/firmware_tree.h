// SPDX-License-Identifier: Apache-2.0
// An unpacked firmware tree as a package carries it, for tests and the demo package:
//
//   Firmware/BootCode/boot.bin, Firmware/BootCode/bootver.txt
//   Firmware/<package>/allftp.txt     the upgrade script
//   Firmware/<package>/vxWorks.z      a simulated firmware image of the device version
//   Firmware/<package>/<isp>/...      with `withIsp`: the OEM files and AnnexA/AnnexB
//
// The image carries the version text that the device simulator reports after its next reboot,
// so a whole upgrade run against the simulator ends with the new version confirmed.
//
// Needs the library flashmoor_fwimage.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "devsim/fwimage.h"

namespace testsupport {

struct FirmwareTreeOptions {
    // Name of the package directory, which names the version to install ("080902_REL9PB").
    std::string packageName = "080902_REL9PB";
    // The version text the device reports once it runs the image; empty: derived from the
    // package name (DeviceVersionFor).
    std::string imageVersion;
    // Bytes of the image's payload (a pattern, so every chunk of a transfer differs).
    std::size_t payloadSize = 5000;
    // Adds the ISP sub-directory with its annex directories, and the script steps that store
    // their files.
    bool withIsp = false;
    std::string ispDirectory = "ISP";
    // Lines of the script end with CR LF, as a script written on Windows does; else LF.
    bool crlf = false;
};

// The version text a device shows once it runs the package: the maker's releases as
// "USB_<name>", the 4.1 releases after a first underscore ("ADSL_4.1.0.14"); a name that is no
// known release is taken as it is.
inline std::string DeviceVersionFor(std::string_view packageName) {
    const std::string name(packageName);
    for (std::string_view release : {"080902_REL9", "032002_REL9"}) {
        const std::size_t at = name.find(release);
        if (at != std::string::npos) {
            return "USB_" + name.substr(at);
        }
    }
    for (std::string_view release : {"4.1.0.14", "4.1.0.9"}) {
        if (name.find(release) != std::string::npos) {
            return "ADSL_" + std::string(release);
        }
    }
    return name;
}

// The upgrade script: two header lines that are never executed, then the steps. "cd TMP" comes
// first, so that on the paths with a web interlude the device is saved, reset or rebooted
// before the image is stored.
inline std::string UpgradeScript(const FirmwareTreeOptions& options) {
    std::vector<std::string> lines = {
        "Firmware upgrade script",
        "Package " + options.packageName,
        "; the steps below run in order; lines holding a semicolon are remarks",
        "cd TMP",
        "put vxWorks.z",
    };
    if (options.withIsp) {
        lines.insert(lines.end(),
                     {"ChangeToOEM", "put oem.cfg", "ChangeToAnnex", "put adsl.bin", "ChangeToFW"});
    }
    lines.insert(lines.end(), {"", "cd doc", "del update.htm", "bye"});
    const std::string end = options.crlf ? "\r\n" : "\n";
    std::string script;
    for (const std::string& line : lines) {
        script += line + end;
    }
    return script;
}

inline std::vector<std::uint8_t> PatternBytes(std::size_t size, std::uint8_t seed) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<std::uint8_t>((i * 31 + seed + i / 251) & 0xFF);
    }
    return bytes;
}

inline void WriteTreeFile(const std::filesystem::path& path, std::string_view content) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!out) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

inline void WriteTreeFile(const std::filesystem::path& path,
                          const std::vector<std::uint8_t>& data) {
    WriteTreeFile(path, std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
}

// Writes the tree below `root` (which gets the Firmware directory) and returns the package
// directory.
inline std::filesystem::path WriteFirmwareTree(const std::filesystem::path& root,
                                               const FirmwareTreeOptions& options) {
    namespace fs = std::filesystem;
    const fs::path firmware = root / "Firmware";
    WriteTreeFile(firmware / "BootCode" / "boot.bin", PatternBytes(2048, 7));
    WriteTreeFile(firmware / "BootCode" / "bootver.txt", "BootCode 1.04\r\n");

    const fs::path package = firmware / options.packageName;
    WriteTreeFile(package / "allftp.txt", UpgradeScript(options));
    const std::string version =
        options.imageVersion.empty() ? DeviceVersionFor(options.packageName) : options.imageVersion;
    WriteTreeFile(package / "vxWorks.z",
                  fwimage::BuildImage(version, PatternBytes(options.payloadSize, 1)));
    if (options.withIsp) {
        const fs::path isp = package / options.ispDirectory;
        WriteTreeFile(isp / "oem.cfg", "oem=generic\r\n");
        WriteTreeFile(isp / "AnnexA" / "adsl.bin", PatternBytes(700, 0xA));
        WriteTreeFile(isp / "AnnexB" / "adsl.bin", PatternBytes(900, 0xB));
    }
    return package;
}

}  // namespace testsupport
