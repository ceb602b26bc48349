// SPDX-License-Identifier: Apache-2.0
// The Win32 backend under Wine, on the points where the layer's headers promise a behaviour that
// the POSIX backend's tests check too: dotted addresses, a blocking accept against shutdown and
// close, files shared with nobody, moves that never replace, directory listings, containment of
// paths, the registry's subkey order and the lock. Prints each failure; exit code 0 when none.
#include <atomic>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/net.h"
#include "platform/registry.h"
#include "platform/system.h"

namespace {

int g_failures = 0;

void Check(bool ok, const std::string& what) {
    if (!ok) {
        ++g_failures;
        std::printf("FAIL %s\n", what.c_str());
    }
}

// Waits, a bounded time, for the flag.
bool Await(const std::atomic<bool>& flag, unsigned ms) {
    for (unsigned waited = 0; !flag.load(); waited += 10) {
        if (waited >= ms) {
            return false;
        }
        plat::PauseMs(10);
    }
    return true;
}

void DottedAddresses() {
    const std::pair<const char*, std::optional<std::uint32_t>> cases[] = {
        {"192.168.1.254", 0xC0A801FEu},   {"192.168.1.010", 0xC0A80108u},
        {"0x0a.0.0.1", 0x0A000001u},      {"192.168.1", 0xC0A80001u},
        {"255.255.255.255", 0xFFFFFFFFu}, {"192.168.1.256", std::nullopt},
        {"192.168.1.", std::nullopt},     {"192.168..1", std::nullopt},
        {"192.168.1.+1", std::nullopt},   {"device", std::nullopt},
    };
    for (const auto& [text, value] : cases) {
        Check(plat::ParseDottedAddress(text) == value, std::string("address ") + text);
    }
    Check(plat::FormatDottedAddress(0xC0A801FEu) == "192.168.1.254", "formatted address");
}

void AcceptAgainstShutdownAndClose() {
    Check(plat::SocketLibStart(0x0102) == 0, "socket library start");
    const plat::Socket listening = plat::TcpSocket();
    Check(plat::SocketBind(listening, {0x7F000001u, 8110}) == 0, "bind");
    Check(plat::SocketListen(listening, 3) == 0, "listen");
    std::atomic<bool> returned{false};
    std::atomic<int> error{0};
    plat::StartThread([&] {
        const plat::Socket accepted = plat::SocketAccept(listening);
        error = accepted == plat::kInvalidSocket ? plat::LastSocketError() : 0;
        returned = true;
    });
    plat::PauseMs(100);
    Check(!returned.load(), "accept waits");
    Check(plat::SocketShutdown(listening, plat::ShutdownHow::Send) == plat::kSocketError,
          "shutdown of a listening socket fails");
    Check(plat::LastSocketError() == plat::wsa::kNotConnected, "... with WSAENOTCONN");
    Check(!Await(returned, 300), "a shutdown leaves the accept waiting");
    plat::SocketClose(listening);
    Check(Await(returned, 5000), "closing releases the accept");
    // Windows documents WSAEINTR; Wine reports ERROR_OPERATION_ABORTED.
    std::printf("accept released by close: error %d\n", error.load());
    Check(error.load() == plat::wsa::kInterrupted || error.load() == 995, "accept's error");
    plat::SocketLibStop();
}

void Files() {
    const std::string dir = plat::WorkingDirectory() + "\\files";
    Check(plat::MakeDirectory(dir), "make directory");
    Check(!plat::MakeDirectory(dir), "make an existing directory fails");
    const std::string a = dir + "\\a.txt";
    const std::string b = dir + "\\b.txt";
    plat::FileHandle file = plat::CreateFileExclusive(a);
    Check(file != nullptr, "exclusive create");
    Check(plat::CreateFileExclusive(a) == nullptr, "exclusive create of an existing file fails");
    Check(plat::OpenFileForReading(a) == nullptr, "a file shared with nobody cannot be read");
    Check(!plat::RemoveFile(a), "nor removed");
    Check(plat::WriteToFile(file, "abc", 3), "write");
    plat::CloseFile(file);
    plat::FileHandle reading = plat::OpenFileForReading(a);
    char buffer[8] = {};
    Check(plat::ReadFromFile(reading, buffer, sizeof buffer) == 3, "read");
    Check(plat::SeekFile(reading, 1, plat::SeekFrom::Begin) == 1, "seek");
    plat::CloseFile(reading);
    plat::CloseFile(plat::CreateFileExclusive(b));
    Check(!plat::MoveFileNoReplace(a, b), "a move never replaces");
    Check(plat::RemoveFile(b) && plat::MoveFileNoReplace(a, b), "a move to a free name");
    std::vector<plat::DirEntry> entries;
    Check(plat::ListDirectory(dir, entries), "list");
    bool dot = false, dotdot = false, listed = false;
    for (const plat::DirEntry& e : entries) {
        dot = dot || (e.name == "." && e.isDirectory);
        dotdot = dotdot || (e.name == ".." && e.isDirectory);
        listed = listed || (e.name == "b.txt" && !e.isDirectory);
    }
    Check(dot && dotdot && listed, "the listing has . and .. and the file");
    Check(plat::PathLiesWithin(dir, b), "a file lies within its directory");
    Check(plat::PathLiesWithin(dir, dir), "a directory lies within itself");
    Check(plat::PathLiesWithin(dir, "FILES\\B.TXT"), "relative, in another case");
    Check(!plat::PathLiesWithin(dir, dir + "\\..\\files2"), "not a sibling");
    Check(!plat::PathLiesWithin(dir, dir + "\\missing.txt"), "not a missing file");
    Check(plat::RemoveFile(b) && plat::RemoveEmptyDirectory(dir), "clean up");
    Check(plat::SystemDrivePath("temp\\UpgradeLog.txt") == "c:\\temp\\UpgradeLog.txt",
          "the system drive path");
    Check(plat::kPathSeparator == '\\', "separator");
}

void RegistryOrder() {
    plat::RegistryKey key = plat::RegistryOpen("Software\\FlashmoorCheck", false);
    Check(key != nullptr, "open the imported key");
    std::vector<std::string> names;
    std::string name;
    for (std::uint32_t i = 0; plat::RegistrySubkeyName(key, i, 128, name); ++i) {
        names.push_back(name);
    }
    std::string listed;
    for (const std::string& n : names) listed += " " + n;
    // Names with a character between 'Z' and 'a' are left out: Windows compares names as upper
    // case, Wine as lower case.
    Check(names == std::vector<std::string>{"A", "b1", "B2", "c"},
          "subkeys in name order:" + listed);
    plat::RegistryClose(key);
}

void Locking() {
    plat::Lock lock;
    int counter = 0;
    std::atomic<int> done{0};
    for (int t = 0; t < 4; ++t) {
        plat::StartThread([&] {
            for (int i = 0; i < 10000; ++i) {
                lock.lock();
                ++counter;
                lock.unlock();
            }
            ++done;
        });
    }
    for (unsigned waited = 0; done.load() < 4 && waited < 10000; waited += 10) {
        plat::PauseMs(10);
    }
    lock.lock();
    Check(counter == 40000, "the lock serialises");
    lock.unlock();
}

}  // namespace

int main() {
    DottedAddresses();
    AcceptAgainstShutdownAndClose();
    Files();
    RegistryOrder();
    Locking();
    std::printf("%d failure(s)\n", g_failures);
    return g_failures == 0 ? 0 : 1;
}
