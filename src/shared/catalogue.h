// SPDX-License-Identifier: Apache-2.0
// The operator message catalogue: one block of texts per language, looked up by field number in
// the block of PROC_PROF.LanguageIndex, and a second table of fixed English status texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// Language blocks, in catalogue order.
inline constexpr std::uint16_t kLanguageEnglish = 0;
inline constexpr std::uint16_t kLanguageFinnish = 1;
inline constexpr std::uint16_t kLanguageFrench = 2;
inline constexpr std::uint16_t kLanguageTraditionalChinese = 3;
inline constexpr std::uint16_t kLanguageCount = 4;

inline constexpr int kCatalogueFields = 98;
inline constexpr std::size_t kCatalogueBlockSize = 9072;  // bytes of one language block

// Catalogue fields that the tool shows.
namespace msg {
inline constexpr int kProgramName = 0;  // start of the main dialog's caption
inline constexpr int kExit = 14;
inline constexpr int kError = 21;
inline constexpr int kWinsockInit = 22;
inline constexpr int kWinsockError = 23;
inline constexpr int kEthernetError = 25;
inline constexpr int kNoResponse = 27;
inline constexpr int kInvalidValue = 30;
inline constexpr int kInvalidPassword = 33;
inline constexpr int kPasswordError = 34;
inline constexpr int kDeviceIdentity = 35;
inline constexpr int kProtectionError = 36;
inline constexpr int kSuccessfully = 54;
inline constexpr int kUpgradeError = 57;
inline constexpr int kStatusGroup = 60;
inline constexpr int kSameVersion = 77;
inline constexpr int kSameAddress = 78;
inline constexpr int kUpgradeSucceeded = 81;
inline constexpr int kSelectAdapter = 82;
inline constexpr int kUpgradeProcess = 83;
inline constexpr int kCannotOpenIni = 85;
inline constexpr int kUnsupported = 90;
inline constexpr int kWarning = 91;
inline constexpr int kNoUpgradeVersion = 93;
inline constexpr int kCompareError = 95;
inline constexpr int kContinueUnknown = 97;
}  // namespace msg

// Fixed English texts of the second table.
namespace fixed_msg {
inline constexpr char kOk[] = "OK";
inline constexpr char kUpgradeCompleted[] = "Upgrade completed and please Restart the Device !!!";
inline constexpr char kUpgradeFailed[] = "Error: Upgrade failed. Please try again !!";
inline constexpr char kCannotOpenRegistryKey[] = "Error: Can not open registry key !!";
inline constexpr char kCannotStartSockets[] = "Error: Can not start Windows Sockets function !!";
inline constexpr char kSocketError[] = "Error: Socket error !!";
inline constexpr char kCannotBindSocket[] = "Error: Can not bind Socket !!";
inline constexpr char kCannotConnectSocket[] = "Error: Can not connect Socket !!";
inline constexpr char kCannotListenSocket[] = "Error: Can not listen Socket !!";
inline constexpr char kCannotReceivePacket[] = "Error: Can not receive Packet !!";
inline constexpr char kCannotWriteFlash[] = "Error: Can not Write into Flash !!";
inline constexpr char kCheckAdapter[] =
    "Error: Please check network adapter IP and default gateway setting and ensure device is "
    "ready !";
inline constexpr char kFtpUser[] = "Error: Can not build FTP connect (USER) !!";
inline constexpr char kFtpPass[] = "Error: Can not build FTP connect (PASS) !!";
inline constexpr char kFtpType[] = "Error: Can not build FTP connect (TYPE) !!";
inline constexpr char kFtpPort[] = "Error: Can not build FTP connect (PORT) !!";
inline constexpr char kFtpStor[] = "Error: Can not build FTP connect (STOR) !!";

// Fixed English texts of single steps, kept here because the Linux launcher reads a run's result
// from them as well.
// The first status line of a run, and the line that shows the device's version (+ the version).
inline constexpr char kCatchingFirmware[] = "Catching Firmware version ......";
inline constexpr char kCurrentVersion[] = "Current Firmware Version : ";
inline constexpr char kCannotGetVersion[] = "Can not get current firmware version !";
inline constexpr char kFirmwareNotFound[] = "Firmware not found !";
inline constexpr char kNoArchive[] = "File Error:1 Can not find firmware file";
inline constexpr char kNoExtractor[] = "File Error:2 Can not find zip file";
inline constexpr char kNoProcess[] = "File Error:3";
inline constexpr char kFileErrorLead[] = "File Error:";  // how the three above begin
inline constexpr char kIspDirectoryLead[] = "Error: The ISP directory ";  // + its name + ...
inline constexpr char kDataSocketInit[] = "Can not Initialize Data Socket";
inline constexpr char kCannotSendPacket[] =
    "Can not send Packet ! Please press \"Upgrade\" button again !";
// How every error line of the status box begins (the second table's and the steps' own).
inline constexpr char kErrorLead[] = "Error: ";
}  // namespace fixed_msg

// The text of `field` in the block of PROC_PROF.LanguageIndex; "" for a field or block that
// holds no text. Callers look the text up each time they show it.
const char* CatalogueText(int field);
// The text of `field` in a given language block.
const char* CatalogueTextIn(std::uint16_t languageIndex, int field);
// Width in bytes, terminator included, of a field; 0 for a field number out of range.
std::size_t CatalogueFieldWidth(int field);

// The block that a system default language id selects: Traditional Chinese for every Chinese
// id except the Simplified Chinese sub-language, English for everything else.
std::uint16_t LanguageIndexFor(std::uint16_t languageId);
// Sets PROC_PROF.LanguageIndex from the system default language.
void SelectLanguage();
// Sets PROC_PROF.LanguageIndex back to English.
void ResetLanguageToEnglish();

// The maker's MAC prefix (a build setting): three upper-case hexadecimal pairs joined by colons.
std::string_view MakerPrefix();
