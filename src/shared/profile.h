// SPDX-License-Identifier: Apache-2.0
// The program-wide record PROC_PROF that holds all state of the tool, with the named constants
// (run states, timers, window messages, dialog and control ids) that the subsystems share.
//
// Every field is zero, empty or closed when the program starts; start-up and each run
// preparation fill in what they own. Routines read and write the fields directly, except
// Run_State: every change of the run's state goes through SetRunState.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/net.h"
#include "platform/system.h"
#include "platform/types.h"
#include "shared/fixed_text.h"

// The program version shown in the caption and written to the trace at start-up.
inline constexpr char kProgramVersion[] = "V1.02u";

// Sizes of the record's texts and tables.
inline constexpr std::size_t kOctetTextSize = 5;    // one address part, 4 characters
inline constexpr std::size_t kDottedTextSize = 20;  // a dotted address text
inline constexpr std::size_t kPathTextSize = 128;   // names and paths
inline constexpr std::size_t kMaxActiveAddresses = 100;
inline constexpr std::size_t kMaxNetAdapters = 32;
inline constexpr std::size_t kMaxFirmwareDirectories = 13;
inline constexpr std::size_t kMaxScriptLines = 1000;
inline constexpr std::size_t kScriptLineSize = 100;
inline constexpr std::size_t kStatusTextSize = 15000;
inline constexpr std::size_t kChunkSize = 1420;           // bytes of a stored file per send
inline constexpr std::size_t kAuthCredentialsSize = 344;  // 340 Base64 characters at most

// The four texts of an IPv4 address, first octet first.
using AddressParts = std::array<FixedText<kOctetTextSize>, 4>;

// Window messages of the main dialog.
inline constexpr unsigned WM_SOCKT_NOTIFY = plat::kMsgUser + 1;  // FTP control connection events
inline constexpr unsigned WSA_ASYNC = plat::kMsgUser + 2;        // web connection events
// The package extractor has ended; the first parameter carries its exit code.
inline constexpr unsigned WM_EXTRACTOR_DONE = plat::kMsgUser + 3;
// The accept thread of an FTP data connection failed; the first parameter carries the socket
// error number. The report and the tear-down belong to the dialog thread.
inline constexpr unsigned WM_FTP_ACCEPT_FAILED = plat::kMsgUser + 4;

// Timers, all on the main dialog window.
namespace timer {
inline constexpr unsigned kFtpWatchdog = 1;
inline constexpr unsigned kFtpSpare = 2;  // never started; stopped with the FTP watchdog
inline constexpr unsigned kProgressStep = 3;
inline constexpr unsigned kFirmwarePoll = 5;
inline constexpr unsigned kWebWatchdog = 15;
inline constexpr unsigned kAfterReboot = 16;
inline constexpr unsigned kAfterInterlude = 21;
inline constexpr unsigned kProgressLine = 31;

inline constexpr unsigned kProgressStepMs = 1000;
inline constexpr unsigned kFirmwarePollMs = 10000;
inline constexpr unsigned kWebWatchdogMs = 5000;
inline constexpr unsigned kAfterRebootMs = 11000;
inline constexpr unsigned kAfterInterludeMs = 11000;
inline constexpr unsigned kProgressLineMs = 300;
}  // namespace timer

// Values of Run_State.
namespace run_state {
inline constexpr std::uint16_t kIdle = 0;
inline constexpr std::uint16_t GetMAC = 2;
inline constexpr std::uint16_t Reboot = 3;
inline constexpr std::uint16_t PutUpdateHtm_1 = 5;
inline constexpr std::uint16_t PutUpdateHtm_2 = 6;
inline constexpr std::uint16_t FTP_GREETING = 500;
inline constexpr std::uint16_t FTP_USER = 501;
inline constexpr std::uint16_t FTP_PASS = 502;
inline constexpr std::uint16_t FTP_TYPE = 503;
inline constexpr std::uint16_t FTP_PORT = 505;
inline constexpr std::uint16_t FTP_FILE = 506;
inline constexpr std::uint16_t FTP_SEND = 507;
inline constexpr std::uint16_t FTP_STORED = 508;
inline constexpr std::uint16_t FTP_CWD = 516;
inline constexpr std::uint16_t FTP_DELE = 526;
inline constexpr std::uint16_t FTP_REMOVE1 = 532;
inline constexpr std::uint16_t FTP_REMOVE2 = 533;
inline constexpr std::uint16_t FTP_QUIT = 536;
}  // namespace run_state

// Controls of the main dialog.
namespace main_dlg {
inline constexpr int kClose = 8;
inline constexpr int kPcOctet1 = 1172;  // octets 1 to 3 of this computer: disabled mirrors
inline constexpr int kPcOctet2 = 1258;
inline constexpr int kPcOctet3 = 1194;
inline constexpr int kPcOctet4 = 1253;
inline constexpr int kDevOctet1 = 1132;
inline constexpr int kDevOctet2 = 1133;
inline constexpr int kDevOctet3 = 1134;
inline constexpr int kDevOctet4 = 1135;
inline constexpr int kStatusGroup = 1225;
inline constexpr int kStatusBox = 1223;
inline constexpr int kUpgrade = 1235;
inline constexpr int kFirmwareList = 1160;         // hidden, unused
inline constexpr int kFirmwareLabel = 1248;        // hidden, unused
inline constexpr int kPcipLabel = 1251;            // hidden
inline constexpr int kDeviceipLabel = 1252;        // hidden
inline constexpr int kAddressFieldChars = 3;       // each address field takes at most 3 characters
inline constexpr int kProgressRangeAtStart = 120;  // the bar's range until a run starts
inline constexpr int kProgressRangeOfRun = 150;    // one step a second from the Upgrade press
}  // namespace main_dlg

// Controls of the adapter selection dialog.
namespace select_dlg {
inline constexpr int kOk = plat::kIdOk;
inline constexpr int kHelp = 1250;
inline constexpr int kPrompt = 1245;
inline constexpr int kAdapterList = 1160;
inline constexpr int kWaitLabel = 1247;
}  // namespace select_dlg

// Local port bases; each connection adds its counter. Each kind of connection has a range of its
// own, round which its counter goes for the program's whole life: the web connections 8811 to
// 9811, the FTP control connections 2077 to 2109 and the FTP data connections 2110 to 2303, the
// highest port the PORT command's two numbers "8," and at most 255 can announce.
inline constexpr std::uint16_t kWebLocalPortBase = 8811;
inline constexpr std::uint16_t kWebPortCounterLimit = 1000;
inline constexpr std::uint16_t kFtpControlPortBase = 2077;
inline constexpr std::uint16_t kFtpDataPortBase = 2110;
inline constexpr std::uint16_t kFtpDataPortLast = 8 * 256 + 255;
inline constexpr std::uint16_t kFtpControlPortCount = kFtpDataPortBase - kFtpControlPortBase;
inline constexpr std::uint16_t kFtpDataPortCount = kFtpDataPortLast - kFtpDataPortBase + 1;
static_assert(kFtpDataPortLast < kWebLocalPortBase, "the FTP ports stay below the web ports");

// One network adapter found by the adapter walk; a field that received no value is empty.
struct NetAdapter {
    FixedText<64> DriverDesc;
    FixedText<kDottedTextSize> PCIP;
    AddressParts PCIPPart;
    FixedText<kDottedTextSize> DUTIP;
    AddressParts DUTIPPart;
    FixedText<128> MatchingDeviceId;
    FixedText<128> NetCfgInstanceId;
};

struct ProcProf {
    // Addresses.
    AddressParts PCIPOctets;
    AddressParts DEVICEIPOctets;
    FixedText<kDottedTextSize> PCIP;
    FixedText<kDottedTextSize> DEVICEIP;
    std::array<FixedText<128>, kMaxActiveAddresses> ActivePCIP;
    std::uint32_t ActivePCIPNum = 0;
    std::array<NetAdapter, kMaxNetAdapters> NetAdapters;
    std::uint16_t NetAdapterNum = 0;
    std::uint32_t SelectedAdapter = 0;
    std::uint16_t OsVersionId = 0;

    // Directories and files.
    FixedText<kPathTextSize> HomeDirectory;
    FixedText<256> AllFirmwareDirectory;
    std::array<FixedText<kPathTextSize>, kMaxFirmwareDirectories> FirmwareDirectory;
    FixedText<kPathTextSize> UpgradeFirmwareVersion;
    FixedText<kPathTextSize> ExeFirmwareDirectory;
    FixedText<kPathTextSize> ISPDirectory;
    FixedText<4> AnnexType;
    std::array<FixedText<kScriptLineSize>, kMaxScriptLines> UpgradeSeq;
    std::uint32_t UpgradeSeqIndex = 0;
    FixedText<kPathTextSize> PutFileName;
    FixedText<kPathTextSize> DelFileName;
    FixedText<kPathTextSize> ChangDir;
    plat::FileHandle hAFFile = nullptr;

    // Device, versions and credentials. The passwords are settings read at start-up; none of
    // them is ever written to the trace or the status box.
    FixedText<128> WebUserName;
    FixedText<128> WebPassword;
    FixedText<128> FtpPassword;
    FixedText<64> ArchivePassword;
    // The Base64 form of WebUserName ":" WebPassword; sized for the longest credentials (two
    // 127-character texts and the colon encode to 340 characters), so it is never cut.
    FixedText<kAuthCredentialsSize> AuthCredentials;
    FixedText<128> DeviceMac;
    FixedText<128> CompleteFirmwareVersion;
    FixedText<128> CutomerVersion;
    FixedText<128> CurrentFirmwareText;
    std::uint32_t newfirmware = 0;
    std::uint32_t firmware0809 = 0;
    std::uint16_t CurrentVersion = 0;
    std::uint16_t UpgradeVersion = 0;
    std::uint16_t UpgradeProcess = 0;

    // web client: socket library starts made by the web connection that no close has stopped
    // yet (a close stops only these, so the FTP connections' own starts stay in force).
    std::uint32_t WebLibStarts = 0;

    // Run control. Run_State is read directly and changed only by SetRunState.
    std::uint16_t Run_State = run_state::kIdle;
    std::uint16_t CheckTimes = 0;
    std::uint32_t CheckFirmwareTimes = 0;
    std::uint32_t VersionUnknown = 0;
    std::uint32_t FirmwareSent = 0;
    std::uint32_t UpgradeVerified = 0;
    std::uint32_t TmpStage = 0;
    std::uint32_t StatusPrefixMode = 0;
    FixedText<kStatusTextSize> StatusPrefix;
    std::uint32_t UploadPhase = 0;
    std::uint32_t SpinnerStep = 0;
    std::uint16_t LanguageIndex = 0;
    // The firmware readiness of the current run is still awaited (from the Upgrade press until
    // the package is found or the run ends), and the number of extractors started whose end has
    // not been reported yet. The package is looked for only while no extractor runs.
    std::uint32_t ReadinessPending = 0;
    std::uint32_t ExtractorsRunning = 0;

    // Web connection: one at a time.
    plat::Socket WebConnSocket = plat::kInvalidSocket;
    std::uint32_t WebConnOpen = 0;
    plat::Ipv4Endpoint WebLocalAddress;
    plat::Ipv4Endpoint WebDeviceAddress;
    std::uint16_t WebPortCounter = 0;

    // FTP connections. The data socket is published by the accept thread.
    plat::Socket CtrlSocket = plat::kInvalidSocket;
    plat::Socket DataListenSocket = plat::kInvalidSocket;
    std::atomic<plat::Socket> DataSocket{plat::kInvalidSocket};
    plat::Ipv4Endpoint FtpLocalAddress;
    plat::Ipv4Endpoint FtpDeviceAddress;
    std::uint16_t CtrlPortCounter = 0;
    std::uint16_t DataPortCounter = 0;
    std::array<std::uint8_t, kChunkSize> ChunkBuffer{};
    long ChunkLength = 0;
    // The control connection's bytes not yet judged as replies, and whether a reply is being
    // judged (a read made meanwhile only adds to the bytes; the replies follow in order).
    std::string FtpReplyBytes;
    std::uint32_t FtpJudging = 0;
    // What arrived while a reply was being judged, in bytes and line feeds.
    std::size_t FtpPendingBytes = 0;
    std::size_t FtpPendingLines = 0;
    // The device has closed the control connection: what is left gathered is its last reply.
    std::uint32_t FtpPeerClosed = 0;
    // Replies judged since the exchange last entered a state, and that state.
    std::uint32_t FtpStateReplies = 0;
    std::uint16_t FtpCountedState = 0;
    // The accept that a refused store wakes has nothing to report: the run has ended already.
    std::uint32_t FtpAcceptExpectedToFail = 0;

    // FTP client: the number of script lines the last load stored.
    std::uint16_t UpgradeSeqNum = 0;

    // Windows: the owner of every message box (the selection dialog while it is open, then the
    // main dialog) and the main dialog's controls.
    plat::Window hMainWnd = nullptr;
    plat::Window hUpgradeButton = nullptr;
    plat::Window hCloseButton = nullptr;
    plat::Window hStatusBox = nullptr;
    plat::Window hProgressBar = nullptr;
    plat::Window hFirmwareList = nullptr;
    std::array<plat::Window, 4> hPcOctetFields{};
    std::array<plat::Window, 4> hDevOctetFields{};
};

extern ProcProf PROC_PROF;

// The only way to change PROC_PROF.Run_State: every subsystem calls this (the FTP exchange through
// ftp::EnterState), so that one place sees each change of the run's state. A source check of the
// test suite fails on any other line of src/ that changes the field.
void SetRunState(std::uint16_t state);

// Returns the record to its program-start state (tests run every case from there).
void ResetProfile();
