// SPDX-License-Identifier: Apache-2.0
// The firmware package in the home directory: an enciphered archive and the extractor, both kept
// under inconspicuous names between runs. A run gives them their working names and starts the
// extractor, which unpacks a "Firmware" tree beside them; the run end restores the names and
// deletes the tree.
#pragma once

#include <string>
#include <string_view>
#include <vector>

inline constexpr char RenZipFileName[] = "files";   // the archive at rest
inline constexpr char ZipFileName[] = "files.arj";  // the archive during a run
inline constexpr char RenArjName[] = "e5";          // the extractor at rest
inline constexpr char ArjName[] = "arj32.exe";      // the extractor during a run
inline constexpr char kBootCodeDirectory[] = "BootCode";

// Gives both files their working names and starts the extractor in the current directory, which
// must be PROC_PROF.HomeDirectory. Returns 1 when the extractor was started, 0 after a failure
// that has been shown in a message box. The main dialog learns of the extractor's end through
// WM_EXTRACTOR_DONE.
int UnzipFile();

// The extractor's words for a current directory and an archive password: the program (arj32 in
// that directory), "x", "-y", "-g" with the password, and the archive.
std::vector<std::string> ExtractorWords(std::string_view currentDirectory,
                                        std::string_view password);

// The same as one command line, each word quoted as the Microsoft C runtime splits it; with
// `masked` the password is replaced by asterisks (the form the trace shows).
std::string ExtractorCommandLine(std::string_view currentDirectory, std::string_view password,
                                 bool masked);

// Rebuilds PROC_PROF.FirmwareDirectory from the sub-directories of AllFirmwareDirectory, in
// listing order, passing over "BootCode".
void ScanFirmwareDirectories();

// Removes the directory with everything below it, depth first; failures are ignored and what
// cannot be deleted stays. An empty path deletes nothing. Symbolic links are removed, never
// followed, and a path that is itself a link is not entered.
void DeleteDirectoryTree(const std::string& directory);

// Moves HomeDirectory/oldName to HomeDirectory/newName without replacing an existing file.
// Returns 1 on success, 0 on failure and at once when HomeDirectory is empty.
int RenameHomeFile(std::string_view oldName, std::string_view newName);
