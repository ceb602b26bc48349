// SPDX-License-Identifier: Apache-2.0
// The single place where the tool writes to the device's FTP server: every command on the
// control connection and every chunk of a stored file on the data connection, one named sender
// each, and Send_Packet, which picks the sender by its command code.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "app/run_end.h"
#include "diag/trace.h"
#include "ftp/ftp.h"
#include "ftp/ftp_internal.h"
#include "ftp/states.h"
#include "platform/net.h"
#include "platform/system.h"
#include "platform/ui.h"
#include "shared/catalogue.h"
#include "shared/profile.h"
#include "shared/status_box.h"

namespace {

constexpr std::size_t kCommandSize = 128;  // a command line, terminator included

// The pace of the file being stored; restarted by its STOR.
struct Transfer {
    bool started = false;
    ftp::ChunkPace pace;
};
Transfer transfer;

// Send failure: every sender ends the run the same way.
int SendFailed(plat::Window dialog, int error) {
    DebugTrace("Send Error Code = %d", error);
    AppendStatus(fixed_msg::kCannotSendPacket);
    Close_Socket(dialog);
    EnableUI();
    ftp::EnterState(run_state::kIdle);
    return 0;
}

long SendBytes(plat::Socket socket, const void* data, std::size_t length) {
    return plat::SocketSend(socket, data, length);
}

// The commands that a reply window bounds but no expected text judges: the watchdog is
// re-armed for each, so that a device that stops answering ends the run instead of leaving it
// waiting.
int SendGuarded(plat::Window dialog, std::uint16_t state, const std::string& line) {
    ftp::EnterState(state);
    ftp::ArmWatchdog(dialog, ftp::kReplyWaitMs);
    const long sent = SendBytes(PROC_PROF.CtrlSocket, line.data(), line.size());
    return sent < 0 ? SendFailed(dialog, plat::LastSocketError()) : 1;
}

// Login commands: the state moves on once the command is out.
int SendThenEnter(plat::Window dialog, const std::string& line, std::uint16_t next) {
    const long sent = SendBytes(PROC_PROF.CtrlSocket, line.data(), line.size());
    if (sent < 0) {
        return SendFailed(dialog, plat::LastSocketError());
    }
    ftp::EnterState(next);
    return 1;
}

}  // namespace

namespace ftp {

std::string CommandLine(std::string_view verb, std::string_view argument) {
    // Names from script lines always fit; a longer argument (the password setting) is cut so
    // that the line still ends and the device answers it.
    const std::size_t room = kCommandSize - 1 - verb.size() - 2;
    std::string line(verb);
    line.append(argument.substr(0, room));
    line.append("\r\n");
    return line;
}

PortText BuildPortText(const AddressParts& pcOctets, std::uint16_t dataPortCounter) {
    PortText text;
    for (std::size_t i = 0; i < pcOctets.size(); ++i) {
        if (i > 0) {
            text.address += ',';
        }
        text.address.append(pcOctets[i].view());  // exactly as typed, not converted
    }
    const unsigned port = DataPortOf(dataPortCounter);
    text.line = "PORT " + text.address + "," + std::to_string(port / 256) + "," +
                std::to_string(port % 256) + "\r\n";
    return text;
}

std::uint64_t NextChunkDeadline(const ChunkPace& pace) {
    const std::uint64_t scheduled = pace.startUs + pace.sentChunks * kChunkGapUs;
    if (pace.sentChunks == 0) {
        return scheduled;
    }
    return std::max(scheduled, pace.lastSendUs + kChunkGapUs);
}

unsigned StoreWatchdogMs(std::string_view fileName) {
    return script::StoreWatchdogMs(fileName);
}

int SendUser(plat::Window dialog) {
    return SendThenEnter(dialog, "USER admin\r\n", FTP_USER);
}

int SendPass(plat::Window dialog) {
    // The password never reaches the trace.
    return SendThenEnter(dialog, CommandLine("PASS ", PROC_PROF.FtpPassword.view()), FTP_PASS);
}

int SendType(plat::Window dialog) {
    return SendThenEnter(dialog, "TYPE I\r\n", FTP_TYPE);
}

int SendPort(plat::Window dialog) {
    const PortText port = BuildPortText(PROC_PROF.PCIPOctets, PROC_PROF.DataPortCounter);
    DebugTrace("TmpStr1 = %s", port.address.c_str());
    // After a stored file the watchdog is off; the PORT reply must come in time too.
    ArmWatchdog(dialog, kReplyWaitMs);
    return SendThenEnter(dialog, port.line, FTP_PORT);
}

// The data connection is made ready before the STOR goes out, and the watchdog then bounds the
// whole transfer of this file. The first trace line keeps its text however the store is reached.
int SendStore(plat::Window dialog, std::string_view fileName) {
    DebugTrace("FTP_FILE IN Send_Packet");
    if (Init_DataSocket(dialog) == 0) {
        plat::ShowMessageBox(dialog, fixed_msg::kDataSocketInit, CatalogueText(msg::kError),
                             {plat::BoxButtons::Ok, plat::BoxIcon::Error, true},
                             plat::SystemDefaultLanguage());
        EnableUI();
        return SendFailed(dialog, plat::LastSocketError());
    }
    StartDataAccept(dialog);
    transfer = {};
    DebugTrace("put file");
    DebugTrace("PROC_PROF.ExeFirmwareDirectory = %s", PROC_PROF.ExeFirmwareDirectory.c_str());
    std::string line = "STOR " + std::string(fileName);
    DebugTrace("TmpStr = %s", line.c_str());
    line = CommandLine("STOR ", fileName);
    const long sent = SendBytes(PROC_PROF.CtrlSocket, line.data(), line.size());
    const int error = sent < 0 ? plat::LastSocketError() : 0;
    DebugTrace("KillTimer 1");
    ArmWatchdog(dialog, StoreWatchdogMs(fileName));
    DebugTrace("SetTimer 1 100");
    return sent < 0 ? SendFailed(dialog, error) : 1;
}

// One chunk, when the pace lets it go (the first one gap after the transfer starts) and after
// the dialog's waiting messages have been served, so that the display, the watchdog and socket
// events keep running during a transfer. Only a pause lies between that service and the send, so
// a chunk goes out only while the run is still sending.
int SendChunk(plat::Window dialog) {
    if (!transfer.started) {
        transfer.started = true;
        plat::SetFinePauses(true);  // for the file's transfer, given back with its last chunk
        transfer.pace.startUs = plat::PauseClockUs() + kChunkGapUs;
    }
    // The waiting messages are served at once, early in the gap before this chunk is due: their
    // time comes out of the gap instead of being added to it, even a handler that takes some
    // milliseconds (under Wine the progress line is redrawn in several).
    PumpMessages();
    if (PROC_PROF.Run_State != FTP_SEND) {
        // A message served here ended the run (the watchdog, a failed read): its clean-up has
        // closed the data connection, and the transfer stops without a second end.
        DebugTrace("Transfer stopped: the run has ended");
        plat::SetFinePauses(false);
        return 0;
    }
    const std::size_t length = PROC_PROF.ChunkLength > 0
                                   ? static_cast<std::size_t>(PROC_PROF.ChunkLength)
                                   : std::size_t{0};
    plat::PauseUntilUs(NextChunkDeadline(transfer.pace));
    const long sent = SendBytes(PROC_PROF.DataSocket.load(), PROC_PROF.ChunkBuffer.data(), length);
    // The next chunk's gap counts from when this one has been handed over, so that no two leave
    // closer together than the gap at the system call either.
    transfer.pace.lastSendUs = plat::PauseClockUs();
    ++transfer.pace.sentChunks;
    if (sent < 0 || length == 0) {
        plat::SetFinePauses(false);  // the empty chunk ends the file
    }
    return sent < 0 ? SendFailed(dialog, plat::LastSocketError()) : 1;
}

int SendCwd(plat::Window dialog, std::string_view directory) {
    return SendGuarded(dialog, FTP_CWD, CommandLine("CWD ", directory));
}

int SendDele(plat::Window dialog, std::string_view fileName) {
    return SendGuarded(dialog, FTP_DELE, CommandLine("DELE ", fileName));
}

int SendRemovalCwd(plat::Window dialog) {
    DebugTrace("FTP_REMOVE1");
    return SendGuarded(dialog, FTP_REMOVE1, "CWD DOC\r\n");
}

int SendRemovalDele(plat::Window dialog) {
    DebugTrace("FTP_REMOVE2");
    return SendGuarded(dialog, FTP_REMOVE2, "DELE default.htm\r\n");
}

int SendQuit(plat::Window dialog) {
    DebugTrace("FTP_QUIT State");
    return SendGuarded(dialog, FTP_QUIT, "QUIT\r\n");
}

}  // namespace ftp

int Send_Packet(plat::Window dialog, std::uint16_t code) {
    switch (code) {
        case ftp::FTP_GREETING:
            return ftp::SendUser(dialog);
        case ftp::FTP_USER:
            return ftp::SendPass(dialog);
        case ftp::FTP_PASS:
            return ftp::SendType(dialog);
        case ftp::FTP_TYPE:
            return ftp::SendPort(dialog);
        case ftp::FTP_FILE:
            return ftp::SendStore(dialog, PROC_PROF.PutFileName.view());
        case ftp::FTP_SEND:
            return ftp::SendChunk(dialog);
        case ftp::FTP_CWD:
            return ftp::SendCwd(dialog, PROC_PROF.ChangDir.view());
        case ftp::FTP_DELE:
            return ftp::SendDele(dialog, PROC_PROF.DelFileName.view());
        case ftp::FTP_REMOVE1:
            return ftp::SendRemovalCwd(dialog);
        case ftp::FTP_REMOVE2:
            return ftp::SendRemovalDele(dialog);
        case ftp::FTP_QUIT:
            return ftp::SendQuit(dialog);
        default:
            DebugTrace("Send_Packet: unknown code %d", code);
            return 0;
    }
}
