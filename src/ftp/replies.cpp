// SPDX-License-Identifier: Apache-2.0
// The reply handler of the FTP control connection. The bytes that arrive are gathered into whole
// replies, which are judged one at a time and in order, each by its state's handler only against
// the one reply that the state expects (its text, or its code in a server's own words); a matching
// reply sends the next command or runs the next script step. The states, and what the watchdog
// does in each, are the state table's (states.h).
#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "app/run_end.h"
#include "diag/trace.h"
#include "ftp/ftp.h"
#include "ftp/ftp_internal.h"
#include "ftp/reply_lines.h"
#include "ftp/script.h"
#include "ftp/states.h"
#include "platform/net.h"
#include "platform/system.h"
#include "platform/ui.h"
#include "shared/catalogue.h"
#include "shared/device_arp.h"
#include "shared/profile.h"
#include "shared/status_box.h"
#include "web/connection.h"

namespace {

constexpr std::size_t kReplySize = ftp::kReplyBufferSize;
// The pause after the data is part of the store's time that the package's load checks.
constexpr auto kAfterTransferPauseMs = static_cast<unsigned>(script::kAfterStorePauseMs);
constexpr std::uint64_t kDataWaitSliceUs = 10000;
// A "226" that comes while no data connection has been published yet: the device may have
// connected a moment before (the accept thread publishes it), so the wait goes on this long
// (pause clock) before the store counts as ended without one.
constexpr std::uint64_t kLateDataConnectionUs = 1000000;
constexpr char kFloodLine[] = "Error: The device floods the FTP connection !!";

using Handler = int (*)(plat::Window dialog, std::string_view reply);

// The handler that judges the replies of one state of the exchange.
struct ReplyRow {
    ftp::State state;
    Handler handler;
};

bool Contains(std::string_view reply, std::string_view expected) {
    return reply.find(expected) != std::string_view::npos;
}

int OnGreeting(plat::Window dialog, std::string_view reply) {
    return Contains(reply, "220") ? ftp::SendUser(dialog) : 1;
}

int OnUser(plat::Window dialog, std::string_view reply) {
    return ftp::RepliesAs(reply, "331 Password required") ? ftp::SendPass(dialog) : 1;
}

int OnPass(plat::Window dialog, std::string_view reply) {
    return ftp::RepliesAs(reply, "230 User logged in") ? ftp::SendType(dialog) : 1;
}

// Logged in: the script runs, or, once the device already runs the new firmware, only the
// removal of the page file is left.
int OnType(plat::Window dialog, std::string_view reply) {
    if (!ftp::RepliesAs(reply, "200 Type set to I, binary mode")) {
        return 1;
    }
    if (PROC_PROF.UpgradeVerified == 0) {
        RunUpgradeSeq(dialog);
        return 1;
    }
    return ftp::SendRemovalCwd(dialog);
}

int OnPort(plat::Window dialog, std::string_view reply) {
    if (!ftp::RepliesAs(reply, "200 Port set okay")) {
        return 1;
    }
    ftp::EnterState(ftp::FTP_FILE);
    return ftp::SendStore(dialog, PROC_PROF.PutFileName.view());
}

// The device did not confirm the stored file, or refused to store it.
int UpgradeFailed(plat::Window dialog) {
    // The progress line would take the place of this line while the message box below is open.
    plat::StopTimer(dialog, timer::kProgressLine);
    AppendStatus(CatalogueText(msg::kUpgradeError));
    Close_Socket(dialog);
    ClearDeviceArpEntry();
    plat::ShowMessageBox(dialog, CatalogueText(msg::kUpgradeError), CatalogueText(msg::kError),
                         {plat::BoxButtons::Ok, plat::BoxIcon::Error, true},
                         plat::SystemDefaultLanguage());
    ftp::EnterState(run_state::kIdle);
    EnableUI();
    return 1;
}

// The store was refused: the listening socket closes with the run, and the accept it wakes
// has nothing left to report.
int StoreRefused(plat::Window dialog) {
    PROC_PROF.FtpAcceptExpectedToFail = 1;
    return UpgradeFailed(dialog);
}

// What the first reply already gathered says about the store the exchange waits to send.
enum class StoreNews {
    kNone,         // nothing, or nothing that ends it
    kRefused,      // a refusal or failure
    kTransferEnd,  // the device calls the transfer over ("226")
};
StoreNews FirstReplyWaiting() {
    std::string bytes = PROC_PROF.FtpReplyBytes;
    std::string reply;
    if (ftp::TakeReply(bytes, reply) != ftp::ReplyTake::kReply) {
        return StoreNews::kNone;
    }
    if (ftp::IsErrorReply(reply)) {
        return StoreNews::kRefused;
    }
    return ftp::IsTransferEndReply(reply) ? StoreNews::kTransferEnd : StoreNews::kNone;
}

// Many devices send "150" first and connect afterwards: the first chunk waits for the data
// connection, serving the dialog's messages meanwhile. The store's watchdog bounds the wait
// (its expiry, like an accept failure, ends the run and leaves this state); a failure reply
// from the device ends it at once, and so does a "226" that no data connection follows.
bool WaitForDataConnection(plat::Window dialog) {
    if (PROC_PROF.DataSocket.load() != plat::kInvalidSocket) {
        return true;
    }
    DebugTrace("Waiting for the data connection");
    std::optional<std::uint64_t> endedAt;  // when a "226" was first seen waiting
    while (PROC_PROF.DataSocket.load() == plat::kInvalidSocket) {
        if (PROC_PROF.Run_State != ftp::FTP_FILE) {
            return false;
        }
        const std::uint64_t now = plat::PauseClockUs();
        const StoreNews news = FirstReplyWaiting();
        if (news == StoreNews::kTransferEnd && !endedAt) {
            endedAt = now;
        }
        if (news == StoreNews::kRefused ||
            (news == StoreNews::kTransferEnd && now - *endedAt >= kLateDataConnectionUs)) {
            std::string reply;
            ftp::TakeReply(PROC_PROF.FtpReplyBytes, reply);
            DebugTrace("cRecfbuf = %s", reply.c_str());
            if (news == StoreNews::kTransferEnd) {
                DebugTrace("Transfer ended without a data connection");
            }
            StoreRefused(dialog);
            return false;
        }
        plat::PauseUntilUs(now + kDataWaitSliceUs);
        PumpMessages();
    }
    return true;
}

// The device opened the data transfer: the whole file goes out inside this call, one chunk at a
// time; between chunks the sender serves the dialog's messages.
int OnStoreOpened(plat::Window dialog, std::string_view reply) {
    if (!ftp::RepliesAs(reply, "150 Opening BINARY mode data connection")) {
        // A refusal ends the transfer at once; the device will not connect for it. A "226"
        // before any byte went out calls a transfer over that never took place.
        if (ftp::IsErrorReply(reply)) {
            return StoreRefused(dialog);
        }
        if (ftp::IsTransferEndReply(reply)) {
            DebugTrace("Transfer ended without a data connection");
            return StoreRefused(dialog);
        }
        return 1;
    }
    if (!WaitForDataConnection(dialog)) {
        return 0;  // the run has been ended
    }
    ftp::EnterState(ftp::FTP_SEND);
    plat::SeekFile(PROC_PROF.hAFFile, 0, plat::SeekFrom::Begin);
    for (;;) {
        PROC_PROF.ChunkBuffer.fill(0);
        const long read = plat::ReadFromFile(PROC_PROF.hAFFile, PROC_PROF.ChunkBuffer.data(),
                                             PROC_PROF.ChunkBuffer.size());
        PROC_PROF.ChunkLength = read > 0 ? read : 0;
        if (ftp::SendChunk(dialog) == 0) {
            return 0;  // the run has been ended
        }
        if (PROC_PROF.ChunkLength == 0) {
            break;
        }
    }
    ftp::CloseDataSockets();
    plat::PauseMs(kAfterTransferPauseMs);
    ftp::EnterState(ftp::FTP_STORED);
    return 1;
}

int OnStored(plat::Window dialog, std::string_view reply) {
    if (!ftp::IsTransferEndReply(reply)) {
        return UpgradeFailed(dialog);
    }
    DebugTrace("Transfer file ok");
    ftp::StopWatchdog(dialog);
    DebugTrace("KillTimer 1");
    plat::CloseFile(PROC_PROF.hAFFile);
    PROC_PROF.hAFFile = nullptr;  // so that the run end does not close it again
    RunUpgradeSeq(dialog);
    return 1;
}

// Directory and delete replies decide only the trace line: the script goes on either way.
int OnCwd(plat::Window dialog, std::string_view reply) {
    const std::string expected = "Changed directory to /RFA/" + PROC_PROF.ChangDir.str() + "\"";
    DebugTrace("TmpStr2 = %s", expected.c_str());
    if (Contains(reply, expected)) {
        DebugTrace("Changed Directory succesfully");
    }
    RunUpgradeSeq(dialog);
    return 1;
}

int OnDele(plat::Window dialog, std::string_view reply) {
    if (Contains(reply, "250 File deleted successfully")) {
        DebugTrace("deleted file succesfully");
    }
    RunUpgradeSeq(dialog);
    return 1;
}

int OnRemoveDirectory(plat::Window dialog, std::string_view reply) {
    if (Contains(reply, "Changed directory to /RFA/DOC")) {
        DebugTrace("Changed Directory succesfully");
    }
    return ftp::SendRemovalDele(dialog);
}

int OnRemoveFile(plat::Window dialog, std::string_view reply) {
    if (Contains(reply, "250 File deleted successfully")) {
        DebugTrace("deleted file succesfully");
    }
    return ftp::SendQuit(dialog);
}

// The end of the FTP part: after the script the device is rebooted through the web client;
// after the removal sequence the run is complete.
int OnQuit(plat::Window dialog, std::string_view reply) {
    const std::string text(reply);
    DebugTrace("cRecfbuf = %s", text.c_str());
    if (!ftp::RepliesAs(reply, "221 Bye")) {
        return 1;
    }
    DebugTrace("Bye");
    ftp::StopWatchdog(dialog);
    if (PROC_PROF.UpgradeVerified == 0) {
        PROC_PROF.CheckTimes = 0;
        ftp::EnterState(run_state::Reboot);
        ConnectWeb();
    } else {
        ReportUpgradeComplete(dialog);
    }
    return 1;
}

// One row per state of the exchange that judges the device's replies; a state without a row
// (FTP_SEND, while the file goes out, and the web client's states) drops whatever arrives. What
// a reply does with the watchdog first, and the watchdog's line, are the state table's.
constexpr std::array<ReplyRow, 12> kReplyTable{{
    {ftp::FTP_GREETING, OnGreeting},
    {ftp::FTP_USER, OnUser},
    {ftp::FTP_PASS, OnPass},
    {ftp::FTP_TYPE, OnType},
    {ftp::FTP_PORT, OnPort},
    {ftp::FTP_FILE, OnStoreOpened},
    {ftp::FTP_STORED, OnStored},
    {ftp::FTP_CWD, OnCwd},
    {ftp::FTP_DELE, OnDele},
    {ftp::FTP_REMOVE1, OnRemoveDirectory},
    {ftp::FTP_REMOVE2, OnRemoveFile},
    {ftp::FTP_QUIT, OnQuit},
}};
// A state that awaits a reply is bounded by the watchdog: it has a row of the state table.
static_assert(std::all_of(kReplyTable.begin(), kReplyTable.end(),
                          [](const ReplyRow& row) { return ftp::IsExchangeState(row.state); }),
              "every state that judges replies is one of the state table's");

Handler HandlerOf(std::uint16_t state) {
    for (const ReplyRow& row : kReplyTable) {
        if (row.state == state) {
            return row.handler;
        }
    }
    return nullptr;
}

// The device sends more than the exchange takes: everything gathered is dropped with the
// connection, and the run ends.
int DeviceFloods(plat::Window dialog, const char* how) {
    DebugTrace("The device floods the control connection: %s", how);
    // A data connection still awaited is not what went wrong: its accept, woken by the close,
    // adds no line.
    PROC_PROF.FtpAcceptExpectedToFail = PROC_PROF.DataListenSocket != plat::kInvalidSocket ? 1 : 0;
    Close_Socket(dialog);
    AppendStatus(" ");
    AppendStatus(kFloodLine);
    EnableUI();
    return 0;
}

int JudgeReply(plat::Window dialog, std::string_view reply) {
    if (PROC_PROF.FtpCountedState != PROC_PROF.Run_State) {
        // A state entered from outside the exchange (the web client's, or idle).
        PROC_PROF.FtpCountedState = PROC_PROF.Run_State;
        PROC_PROF.FtpStateReplies = 0;
    }
    if (++PROC_PROF.FtpStateReplies > ftp::kRepliesPerState) {
        return DeviceFloods(dialog, "too many replies in one state");
    }
    const Handler handler = HandlerOf(PROC_PROF.Run_State);
    if (handler == nullptr) {
        return 1;  // no reply is expected in this state: discarded
    }
    ftp::ArmForReply(dialog, PROC_PROF.Run_State);
    return handler(dialog, reply);
}

int ReplyTooLong(plat::Window dialog) {
    DebugTrace("Reply longer than %d bytes", static_cast<int>(kReplySize));
    Close_Socket(dialog);
    AppendStatus(" ");
    AppendStatus("Error: The device's FTP reply is too long !!");
    EnableUI();
    return 0;
}

// Judges every whole reply gathered so far, in order, as long as the exchange goes on. Once the
// device has closed the connection no further byte can come: what is left is judged as its last
// reply, line end or not, and with nothing left the state is judged once with an empty reply.
int JudgeGathered(plat::Window dialog) {
    for (;;) {
        if (PROC_PROF.Run_State == run_state::kIdle) {
            return 1;
        }
        std::string reply;
        switch (ftp::TakeReply(PROC_PROF.FtpReplyBytes, reply)) {
            case ftp::ReplyTake::kTooLong:
                return ReplyTooLong(dialog);
            case ftp::ReplyTake::kNone:
                if (PROC_PROF.FtpPeerClosed == 0) {
                    return 1;
                }
                PROC_PROF.FtpPeerClosed = 0;
                ftp::TakeLastReply(PROC_PROF.FtpReplyBytes, reply);
                return JudgeReply(dialog, reply);
            case ftp::ReplyTake::kReply:
                if (JudgeReply(dialog, reply) == 0) {
                    return 0;
                }
                break;
        }
    }
}

enum class Read { kBytes, kClosed, kNothing, kFailed };

// One read of the control connection into the gathered bytes. A read error other than
// would-block ends the run (kFailed), unless the device has already closed the connection
// (`afterClose`): then it only ends what there is to read (kNothing).
Read ReadOnce(plat::Window dialog, plat::Socket socket, bool afterClose = false) {
    std::string buffer(kReplySize, '\0');
    const long received = plat::SocketRecv(socket, buffer.data(), buffer.size());
    if (received < 0) {
        const int error = plat::LastSocketError();
        DebugTrace("Receive Error Code = %d", error);
        if (error != plat::wsa::kWouldBlock && !afterClose) {
            AppendStatus(fixed_msg::kCannotReceivePacket);
            Close_Socket(dialog);
            // Nothing else would end this run: the dialog is given back to the operator.
            EnableUI();
            return Read::kFailed;
        }
        return Read::kNothing;
    }
    if (received == 0) {
        PROC_PROF.FtpPeerClosed = 1;
        return Read::kClosed;
    }
    const std::string_view got(buffer.data(), static_cast<std::size_t>(received));
    PROC_PROF.FtpReplyBytes.append(got);
    if (PROC_PROF.FtpJudging != 0 &&
        ftp::AddPending(PROC_PROF.FtpPendingBytes, PROC_PROF.FtpPendingLines, got)) {
        DeviceFloods(dialog, "too much waiting while a reply is judged");
        return Read::kFailed;
    }
    return Read::kBytes;
}

// After a read: every whole reply gathered is judged, unless a reply is being judged further up
// (a file is being sent); that one finishes first, and these are judged after it, in order.
int JudgeAfterRead(plat::Window dialog) {
    if (PROC_PROF.FtpJudging != 0) {
        return 1;
    }
    PROC_PROF.FtpJudging = 1;
    PROC_PROF.FtpPendingBytes = 0;
    PROC_PROF.FtpPendingLines = 0;
    const int result = JudgeGathered(dialog);
    PROC_PROF.FtpJudging = 0;
    return result;
}

}  // namespace

int Receive_Packet(plat::Window dialog, plat::Socket socket) {
    DebugTrace("Receive_Packet");
    DebugTrace("Run_State= %d", PROC_PROF.Run_State);
    // Nothing arrived (would-block): replies already gathered are still judged.
    if (ReadOnce(dialog, socket) == Read::kFailed) {
        return 0;
    }
    return JudgeAfterRead(dialog);
}

void OnControlClosed(plat::Window dialog, plat::Socket socket) {
    if (socket != PROC_PROF.CtrlSocket || PROC_PROF.Run_State == run_state::kIdle) {
        return;  // a notice of a connection that the run has closed or replaced
    }
    if (PROC_PROF.Run_State < ftp::FTP_GREETING || PROC_PROF.Run_State > ftp::FTP_QUIT) {
        // A web step of the run (the interlude's request has the device reset or reboot, which
        // closes the old control connection whenever it comes to it): nothing is awaited from
        // it, and the exchange goes on over a new connection.
        return;
    }
    DebugTrace("Control connection closed by the device");
    // What the device sent before it closed is read to its end (a finite rest: nothing more
    // can come), each read judged or bounded as any other.
    for (;;) {
        const Read read = ReadOnce(dialog, socket, true);
        if (read == Read::kFailed) {
            return;
        }
        if (read != Read::kBytes) {
            PROC_PROF.FtpPeerClosed = 1;
            JudgeAfterRead(dialog);
            return;
        }
        if (JudgeAfterRead(dialog) == 0 || socket != PROC_PROF.CtrlSocket ||
            PROC_PROF.Run_State == run_state::kIdle) {
            return;
        }
    }
}
