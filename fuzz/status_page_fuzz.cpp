// SPDX-License-Identifier: Apache-2.0
// libFuzzer target: the status page answer as a run reads it. The device's answer arrives in
// pieces cut where the input says, one read event each; ReceiveStatusAnswer gathers it until it
// is whole (its announced length, the device's close, the buffer full) or, for an answer
// without a length from a device that keeps the connection, until the watchdog would examine
// it; ReadStatusPage then reads its markers into the profile. The markers are also searched in
// the raw bytes, zero bytes included.
//
// A device that floods the connection sends the answer over and over: the reader keeps no more
// than its 16000 bytes, and says that the page was not read whole when its end lay beyond them.
//
// Input: a flags byte, two bytes that choose the cuts, then the answer.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "app/run_end.h"
#include "fuzz/support.h"
#include "platform/net.h"
#include "platform/system.h"
#include "platform/ui.h"
#include "shared/catalogue.h"
#include "shared/profile.h"
#include "shared/status_box.h"
#include "web/connection.h"
#include "web/login_prompt.h"
#include "web/page_markers.h"
#include "web/status_page.h"

namespace plat {
struct WindowObject {};
}  // namespace plat

namespace {

constexpr plat::Socket kWeb = 7;
constexpr std::size_t kReceiveLimit = 16000;
constexpr std::size_t kFieldChars = 127;
constexpr int kConnectionReset = 10054;
constexpr std::uint16_t kStates[] = {run_state::GetMAC, run_state::PutUpdateHtm_2,
                                     run_state::Reboot};

plat::WindowObject dialogObject;

struct World {
    std::string_view stream;
    std::size_t arrived = 0;  // what the device has sent so far
    std::size_t taken = 0;    // what the reader has taken of it
    fuzzing::Cuts cuts{0, 0};
    enum class End { kClose, kKeep, kReset } end = End::kClose;
    int error = 0;
    bool closed = false;
    bool prompted = false;
};
World world;
std::string flood;  // the answer repeated, for a device that floods

bool InPage(std::string_view page, std::string_view part) {
    return part.empty() ||
           (part.data() >= page.data() && part.data() + part.size() <= page.data() + page.size());
}

void CheckFacts(std::string_view page) {
    const StatusPageFacts facts = ExamineStatusPage(page);
    FUZZ_CHECK(InPage(page, facts.mac) && InPage(page, facts.version) &&
               InPage(page, facts.customer));
    FUZZ_CHECK(facts.version.find('"') == std::string_view::npos);
    FUZZ_CHECK(facts.customer.find('"') == std::string_view::npos);
    FUZZ_CHECK(!facts.customerFound || page.find("st_sw_ver = ") != std::string_view::npos);
    if (const auto size = AnnouncedAnswerSize(page)) {
        FUZZ_CHECK(*size >= page.find("\r\n\r\n") + 4);
    }
}

template <std::size_t N>
void CheckField(const FixedText<N>& field) {
    FUZZ_CHECK(field.view().size() <= kFieldChars);
    FUZZ_CHECK(std::strlen(field.c_str()) == field.view().size());
}

std::string Cut(std::string_view text) {
    return std::string(text.substr(0, kFieldChars));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzing::Input in(data, size);
    const std::uint8_t flags = in.Byte();
    const std::uint8_t seed = in.Byte();
    const std::uint8_t width = in.Byte();
    CheckFacts(in.Rest());

    ResetProfile();
    world = World{};
    world.stream = in.Rest();
    if ((flags & 0x20) != 0 && !world.stream.empty()) {
        flood.clear();
        while (flood.size() < 3 * kReceiveLimit) {
            flood.append(world.stream);
        }
        world.stream = flood;
    }
    world.cuts = fuzzing::Cuts(seed, width);
    world.end = static_cast<World::End>((flags >> 2) % 3);
    const std::uint16_t state = kStates[flags % 3];
    PROC_PROF.Run_State = state;
    PROC_PROF.FirmwareSent = (flags >> 4) & 1;
    PROC_PROF.hMainWnd = &dialogObject;
    PROC_PROF.WebConnSocket = kWeb;
    PROC_PROF.WebPassword = "secret";
    PROC_PROF.DeviceMac = "prior MAC";
    PROC_PROF.CompleteFirmwareVersion = "prior version";
    PROC_PROF.CutomerVersion = "prior customer";
    StartStatusAnswer();

    // One read event per piece, then, when the device keeps a connection whose answer has no
    // length, the watchdog's expiry.
    bool whole = false;
    for (int events = 0; !whole; ++events) {
        FUZZ_CHECK(events <= static_cast<int>(world.stream.size()) + 2);
        const bool allSent = world.arrived == world.stream.size();
        world.arrived += world.cuts.Next(world.stream.size() - world.arrived);
        whole = ReceiveStatusAnswer() == 1;
        FUZZ_CHECK(world.taken <= kReceiveLimit);
        if (allSent && !whole) {
            // The watchdog's expiry: what has arrived is examined as it stands.
            if (!StatusAnswerBegun()) {
                FUZZ_CHECK(world.taken == 0);
                return 0;  // retried as an answer that never came
            }
            break;
        }
    }
    const std::string_view taken = world.stream.substr(0, world.taken);
    if (whole) {
        const auto announced = AnnouncedAnswerSize(taken);
        FUZZ_CHECK(world.taken == kReceiveLimit || world.end != World::End::kKeep ||
                   (announced && *announced <= world.taken));
        FUZZ_CHECK(world.taken > 0);
    }
    FUZZ_CHECK(StatusAnswerAwaited());

    const int result = ReadStatusPage();
    FUZZ_CHECK(!StatusAnswerAwaited());
    FUZZ_CHECK(world.taken <= kReceiveLimit);
    {
        // Whole: its announced length arrived, or, without one, the device's end was read.
        const auto announced = AnnouncedAnswerSize(taken);
        const bool endRead = world.end != World::End::kKeep && world.taken == world.stream.size() &&
                             world.taken < kReceiveLimit;
        FUZZ_CHECK(LastStatusPageReadWhole() == (announced ? *announced <= world.taken : endRead));
    }
    CheckField(PROC_PROF.DeviceMac);
    CheckField(PROC_PROF.CompleteFirmwareVersion);
    CheckField(PROC_PROF.CutomerVersion);

    const std::string_view page = taken.substr(0, taken.find('\0'));
    const StatusPageFacts facts = ExamineStatusPage(page);
    if (state == run_state::Reboot) {
        FUZZ_CHECK(result == 1 && PROC_PROF.DeviceMac == "prior MAC");
        return 0;
    }
    if (facts.missing) {
        FUZZ_CHECK(result == 1 && PROC_PROF.VersionUnknown == 1 && !world.closed);
        return 0;
    }
    if (facts.unauthorized) {
        FUZZ_CHECK(result == 0 && world.prompted && PROC_PROF.WebPassword.view().empty());
        return 0;
    }
    FUZZ_CHECK(world.closed && !world.prompted);
    if (result == 0) {
        return 0;
    }
    // Only a device with the maker's prefix gets this far, and what the page says is kept.
    FUZZ_CHECK(PROC_PROF.DeviceMac.view().substr(0, 8) == MakerPrefix().substr(0, 8));
    FUZZ_CHECK(facts.macFound && PROC_PROF.DeviceMac == Cut(facts.mac));
    if (facts.versionFound && !facts.version.empty()) {
        FUZZ_CHECK(PROC_PROF.CompleteFirmwareVersion == Cut(facts.version));
    }
    if (!facts.versionFound && !(state == run_state::GetMAC && PROC_PROF.FirmwareSent != 0)) {
        FUZZ_CHECK(PROC_PROF.CompleteFirmwareVersion == "prior version");
    }
    FUZZ_CHECK(PROC_PROF.CutomerVersion ==
               (facts.customerFound ? Cut(facts.customer) : std::string("prior customer")));
    return 0;
}

// --- the web connection and the dialog ---

namespace plat {

long SocketRecv(Socket s, void* buffer, std::size_t length) {
    FUZZ_CHECK(s == kWeb && !world.closed);
    const std::size_t ready = world.arrived - world.taken;
    if (ready == 0) {
        if (world.arrived < world.stream.size() || world.end == World::End::kKeep) {
            world.error = wsa::kWouldBlock;
            return -1;
        }
        if (world.end == World::End::kReset) {
            world.error = kConnectionReset;
            return -1;
        }
        return 0;
    }
    const std::size_t n = ready < length ? ready : length;
    std::memcpy(buffer, world.stream.data() + world.taken, n);
    world.taken += n;
    return static_cast<long>(n);
}

int LastSocketError() {
    return world.error;
}

int SocketAsyncSelect(Socket s, Window, unsigned, unsigned events) {
    FUZZ_CHECK(s == kWeb && (events & kFdClose) != 0);
    return 0;
}

void PauseMs(unsigned) {}

std::uint16_t SystemDefaultLanguage() {
    return 0x0409;
}

int ShowMessageBox(Window owner, std::string_view, std::string_view, BoxStyle, std::uint16_t) {
    FUZZ_CHECK(owner == &dialogObject);
    return kIdOk;
}

void StopTimer(Window, unsigned) {}
void ProgressSetStep(Window, int) {}
void ProgressSetPosition(Window, int) {}
void EndModalDialog(Window, MsgResult) {}

MsgResult RunModalDialog(int, Window owner, DialogProc, LParam) {
    FUZZ_CHECK(owner == nullptr);
    world.prompted = true;
    return kIdOk;
}

}  // namespace plat

plat::MsgResult LoginPromptProc(plat::Window, unsigned, plat::WParam, plat::LParam) {
    return 0;
}

void CloseWebSocket() {
    FUZZ_CHECK(!world.closed);
    world.closed = true;
}

void AbandonRun() {}

// The front ends replace control characters when they show a line.
void AppendStatus(std::string_view) {}
