// SPDX-License-Identifier: Apache-2.0
// libFuzzer target: the FTP reply handler as a run drives it. The device's bytes on the control
// connection arrive in reads cut where the input says; each read is handed to Receive_Packet,
// which gathers whole replies and judges them against the state of the exchange, with the real
// command sender and watchdog behind it. What they call further (the connections, the script,
// the web client, the run end, the platform's sockets, timers and files) is a small fake: the
// script's steps are drawn from the input, a stored file has a few chunks, and the dialog's
// message dispatch during a transfer delivers further reads, the watchdog's expiry and the data
// connection. Nothing may be sent on a closed connection, and a run ends once. A device may also
// flood the connection once its bytes are out (reply lines or bytes without a line end, without
// end): the run must still end, within a bounded number of reads.
//
// Input: a flags byte, two bytes that choose the cuts and the script's steps (the top bits of
// the second: a flood and its kind), then the bytes.
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "app/run_end.h"
#include "diag/trace.h"
#include "ftp/ftp.h"
#include "ftp/ftp_internal.h"
#include "ftp/reply_lines.h"
#include "ftp/script.h"
#include "fuzz/support.h"
#include "platform/net.h"
#include "platform/system.h"
#include "platform/ui.h"
#include "shared/device_arp.h"
#include "shared/profile.h"
#include "shared/status_box.h"
#include "web/connection.h"

namespace plat {
struct WindowObject {};
struct FileObject {};
}  // namespace plat

namespace {

constexpr plat::Socket kCtrl = 5;
constexpr plat::Socket kData = 9;
constexpr int kConnectionReset = 10054;
constexpr std::size_t kFileSizes[] = {0, 1, kChunkSize, 3 * kChunkSize + 17};
constexpr int kMostSteps = 64;

plat::WindowObject dialogObject;
plat::FileObject fileObject;

// The most reads a flood may take before the run ends: every script step's state taking its
// replies of one short line, what may wait unjudged, and a reply past its buffer.
constexpr std::size_t kFloodReads =
    static_cast<std::size_t>(kMostSteps + 8) * (ftp::kRepliesPerState + 1) * 3 +
    ftp::kPendingReplyBytes + ftp::kReplyBufferSize;

struct World {
    std::string stream;  // what the device sends: the input's bytes, then any flood
    std::size_t delivered = 0;
    std::size_t inputSize = 0;
    enum class Flood { kNone, kLines, kBytes } flood = Flood::kNone;
    fuzzing::Cuts cuts{0, 0};
    enum class End { kClose, kWouldBlock, kReset } end = End::kClose;
    int error = 0;
    bool fileOpen = false;
    std::size_t fileSize = 0;
    std::size_t filePos = 0;
    bool sendFails = false;
    bool watchdogMayFire = false;
    bool watchdogArmed = false;
    bool ctrlOpen = true;
    bool listening = false;
    bool dataOpen = false;
    bool ended = false;
    int steps = 0;
    int pumps = 0;
    int depth = 0;
};
World world;

std::string_view Delivered() {
    return std::string_view(world.stream).substr(0, world.delivered);
}

// More of the flood, once the input's bytes are out.
void Flooded(std::size_t wanted) {
    if (world.flood == World::Flood::kNone || world.stream.size() >= world.delivered + wanted) {
        return;
    }
    const std::string_view unit = world.flood == World::Flood::kLines ? "x\r\n" : ".";
    while (world.stream.size() < world.delivered + wanted) world.stream.append(unit);
}

bool MoreToDeliver() {
    return world.flood != World::Flood::kNone || world.delivered < world.stream.size();
}

// A read event for the control socket, as the dialog delivers it while the run is on.
int DeliverRead() {
    ++world.depth;
    FUZZ_CHECK(world.depth <= 3);
    const int result = Receive_Packet(PROC_PROF.hMainWnd, kCtrl);
    --world.depth;
    return result;
}

bool KnownState(std::uint16_t s) {
    switch (s) {
        case run_state::kIdle:
        case run_state::Reboot:
        case run_state::FTP_GREETING:
        case run_state::FTP_USER:
        case run_state::FTP_PASS:
        case run_state::FTP_TYPE:
        case run_state::FTP_PORT:
        case run_state::FTP_FILE:
        case run_state::FTP_SEND:
        case run_state::FTP_STORED:
        case run_state::FTP_CWD:
        case run_state::FTP_DELE:
        case run_state::FTP_REMOVE1:
        case run_state::FTP_REMOVE2:
        case run_state::FTP_QUIT:
            return true;
        default:
            return false;
    }
}

// After every read handled at the top: what is left gathered is the unjudged end of what the
// device sent, shorter than a reply may be, and holds no whole reply while the run goes on.
void CheckGathered(int result) {
    const std::string& left = PROC_PROF.FtpReplyBytes;
    FUZZ_CHECK(PROC_PROF.FtpJudging == 0);
    FUZZ_CHECK(KnownState(PROC_PROF.Run_State));
    FUZZ_CHECK(Delivered().ends_with(left));
    if (PROC_PROF.Run_State != run_state::kIdle && result == 1) {
        FUZZ_CHECK(left.size() < ftp::kReplyBufferSize);
        std::string copy = left;
        std::string reply;
        FUZZ_CHECK(ftp::TakeReply(copy, reply) == ftp::ReplyTake::kNone);
    }
}

void Reset(fuzzing::Input& in) {
    ResetProfile();
    const std::uint8_t flags = in.Byte();
    const std::uint8_t seed = in.Byte();
    const std::uint8_t width = in.Byte();
    world = World{};
    world.cuts = fuzzing::Cuts(seed, width);
    world.stream = std::string(in.Rest());
    world.inputSize = world.stream.size();
    if ((width & 0x80) != 0) {
        world.flood = (width & 0x40) != 0 ? World::Flood::kBytes : World::Flood::kLines;
    }
    world.end = static_cast<World::End>((flags >> 3) % 3);
    world.fileSize = kFileSizes[(flags >> 1) & 3];
    world.sendFails = (flags & 0x40) != 0;
    world.watchdogMayFire = (flags & 0x80) != 0;
    PROC_PROF.hMainWnd = &dialogObject;
    PROC_PROF.CtrlSocket = kCtrl;
    PROC_PROF.UpgradeVerified = flags & 1;
    PROC_PROF.Run_State = run_state::FTP_GREETING;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzing::Input in(data, size);
    Reset(in);
    // Every byte is delivered unless the run ends first; one more read reports the end. A flood
    // never ends by itself: the run has to.
    std::size_t reads = 0;
    while (PROC_PROF.Run_State != run_state::kIdle) {
        const bool last = !MoreToDeliver();
        CheckGathered(DeliverRead());
        if (last) {
            break;
        }
        const std::size_t flooding = world.flood != World::Flood::kNone ? kFloodReads : 0;
        FUZZ_CHECK(++reads <= world.inputSize + 1 + flooding);
    }
    FUZZ_CHECK(!world.fileOpen || PROC_PROF.hAFFile != nullptr);
    return 0;
}

// --- the socket and file layer ---

namespace plat {

const char kPathSeparator = '/';

long SocketRecv(Socket s, void* buffer, std::size_t length) {
    FUZZ_CHECK(s == kCtrl);
    Flooded(length);
    const std::size_t left = world.stream.size() - world.delivered;
    if (left == 0) {
        switch (world.end) {
            case World::End::kClose:
                return 0;
            case World::End::kWouldBlock:
                world.error = wsa::kWouldBlock;
                return -1;
            case World::End::kReset:
                world.error = kConnectionReset;
                return -1;
        }
    }
    std::size_t n = world.cuts.Next(left);
    n = n < length ? n : length;
    std::memcpy(buffer, world.stream.data() + world.delivered, n);
    world.delivered += n;
    return static_cast<long>(n);
}

int LastSocketError() {
    return world.error;
}

// The pause clock: a pause to a deadline moves it there at once. It never goes back, from one
// input to the next, as the real one does in one program run.
std::uint64_t pauseClockUs = 0;
bool dataSent = false;
std::uint64_t lastDataSendUs = 0;

// Nothing is ever sent on a connection that is closed, and no two chunks of a file go out closer
// together than the pace allows, counted from where one send ends to where the next begins (a
// send takes a while, up to a few hundred microseconds); the input may make a send fail.
long SocketSend(Socket s, const void*, std::size_t length) {
    if (s == kCtrl) {
        FUZZ_CHECK(world.ctrlOpen);
    } else {
        FUZZ_CHECK(s == kData && world.dataOpen);
        FUZZ_CHECK(length <= kChunkSize);
        FUZZ_CHECK(!dataSent || pauseClockUs - lastDataSendUs >= ftp::kChunkGapUs);
        dataSent = true;
        pauseClockUs += 1 + world.cuts.Draw() % 400;
        lastDataSendUs = pauseClockUs;
    }
    if (world.sendFails && world.cuts.Draw() % 16 == 0) {
        world.error = kConnectionReset;
        return -1;
    }
    return static_cast<long>(length);
}

bool StartTimer(Window, unsigned id, unsigned periodMs) {
    FUZZ_CHECK(periodMs > 0);
    if (id == timer::kFtpWatchdog) {
        world.watchdogArmed = true;
    }
    return true;
}

void StopTimer(Window, unsigned id) {
    if (id == timer::kFtpWatchdog) {
        world.watchdogArmed = false;
    }
}

long long SeekFile(FileHandle file, long long offset, SeekFrom from) {
    FUZZ_CHECK(file == &fileObject && world.fileOpen);
    FUZZ_CHECK(offset == 0 && from == SeekFrom::Begin);
    world.filePos = 0;
    return 0;
}

long ReadFromFile(FileHandle file, void* buffer, std::size_t length) {
    FUZZ_CHECK(file == &fileObject && world.fileOpen);
    const std::size_t left = world.fileSize - world.filePos;
    const std::size_t n = left < length ? left : length;
    std::memset(buffer, 'f', n);
    world.filePos += n;
    return static_cast<long>(n);
}

void CloseFile(FileHandle file) {
    FUZZ_CHECK(file == &fileObject && world.fileOpen);
    world.fileOpen = false;
}

void PauseMs(unsigned) {}

std::uint64_t PauseClockUs() {
    return pauseClockUs;
}

void PauseUntilUs(std::uint64_t deadlineUs) {
    pauseClockUs = deadlineUs > pauseClockUs ? deadlineUs : pauseClockUs;
}

void SetFinePauses(bool) {}

std::uint16_t SystemDefaultLanguage() {
    return 0x0409;
}

int ShowMessageBox(Window, std::string_view, std::string_view, BoxStyle, std::uint16_t) {
    return kIdOk;
}

}  // namespace plat

// --- the FTP client's connections ---

void Close_Socket(plat::Window) {
    plat::StopTimer(PROC_PROF.hMainWnd, timer::kFtpWatchdog);
    world.ctrlOpen = false;
    world.dataOpen = false;
    world.listening = false;
    PROC_PROF.DataSocket = plat::kInvalidSocket;
    PROC_PROF.CtrlSocket = plat::kInvalidSocket;
    PROC_PROF.FtpReplyBytes.clear();
    PROC_PROF.FtpPeerClosed = 0;
    PROC_PROF.Run_State = run_state::kIdle;
}

int Init_DataSocket(plat::Window) {
    FUZZ_CHECK(world.ctrlOpen && !world.listening);
    world.listening = true;
    return 1;
}

namespace ftp {

void StartDataAccept(plat::Window) {
    FUZZ_CHECK(world.listening);
}

void CloseDataSockets() {
    world.dataOpen = false;
    world.listening = false;
    PROC_PROF.DataSocket = plat::kInvalidSocket;
}

}  // namespace ftp

// The script: the steps it takes are drawn from the input; a put step opens its file.
void RunUpgradeSeq(plat::Window dialog) {
    FUZZ_CHECK(PROC_PROF.UpgradeVerified == 0);
    FUZZ_CHECK(!world.fileOpen);
    if (++world.steps > kMostSteps) {
        PROC_PROF.FirmwareSent = 1;
        Send_Packet(dialog, run_state::FTP_QUIT);
        return;
    }
    switch (world.cuts.Draw() % 6) {
        case 0:
        case 1:
            world.fileOpen = true;
            PROC_PROF.hAFFile = &fileObject;
            PROC_PROF.PutFileName = "vxWorks.z";
            Send_Packet(dialog, run_state::FTP_TYPE);
            return;
        case 2:
            PROC_PROF.ChangDir = "doc";
            Send_Packet(dialog, run_state::FTP_CWD);
            return;
        case 3:
            PROC_PROF.DelFileName = "default.htm";
            Send_Packet(dialog, run_state::FTP_DELE);
            return;
        case 4:
            PROC_PROF.FirmwareSent = 1;
            Send_Packet(dialog, run_state::FTP_QUIT);
            return;
        default:  // a script without its bye step ends the run
            Close_Socket(dialog);
            EnableUI();
            return;
    }
}

// The dialog's messages, served while the handler waits for the data connection and between
// the chunks of a file: further reads of the control connection, the watchdog's expiry, and
// sooner or later the data connection that the accept thread publishes.
void PumpMessages() {
    ++world.pumps;
    FUZZ_CHECK(world.pumps < 100000);
    const std::uint32_t draw = world.cuts.Draw();
    if (MoreToDeliver() && draw % 4 < 2) {
        DeliverRead();
        return;
    }
    if (world.watchdogArmed && world.watchdogMayFire && draw % 8 == 2) {
        world.watchdogArmed = false;
        OnFtpWatchdog(PROC_PROF.hMainWnd);
        return;
    }
    if (world.listening && PROC_PROF.DataSocket.load() == plat::kInvalidSocket) {
        world.dataOpen = true;
        PROC_PROF.DataSocket = kData;
    }
}

// --- the rest of the run ---

void EnableUI() {
    // A run ends once: a second end would repeat its clean-up and its lines.
    FUZZ_CHECK(!world.ended);
    world.ended = true;
    if (world.fileOpen) {
        plat::CloseFile(PROC_PROF.hAFFile);
    }
    PROC_PROF.hAFFile = nullptr;
    PROC_PROF.Run_State = run_state::kIdle;
}

void ClearDeviceArpEntry() {}

// The front ends replace control characters when they show a line.
void AppendStatus(std::string_view) {}

void ConnectWeb() {
    FUZZ_CHECK(PROC_PROF.Run_State == run_state::Reboot && PROC_PROF.UpgradeVerified == 0);
}

void ReportUpgradeComplete(plat::Window dialog) {
    FUZZ_CHECK(PROC_PROF.UpgradeVerified == 1);
    Close_Socket(dialog);
    EnableUI();
}

// The trace: formatted as the real one does; a reply traced whole is one reply of the stream.
void DebugTrace(const char* format, ...) {
    char line[kTraceLimit + 1];
    va_list args;
    va_start(args, format);
    if (std::strcmp(format, "cRecfbuf = %s") == 0) {
        va_list copy;
        va_copy(copy, args);
        const std::string_view reply = va_arg(copy, const char*);
        va_end(copy);
        FUZZ_CHECK(reply.size() <= ftp::kReplyBufferSize);
        // (a zero byte in the reply ends the traced text early; the last bytes before the
        // close are a reply without a line end)
        FUZZ_CHECK(
            reply.empty() || reply.back() == '\n' ||
            Delivered().find(std::string(reply) + '\0') != std::string_view::npos ||
            (world.end == World::End::kClose && !MoreToDeliver() && Delivered().ends_with(reply)));
        FUZZ_CHECK(Delivered().find(reply) != std::string_view::npos);
    }
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
}
