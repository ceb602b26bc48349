// SPDX-License-Identifier: Apache-2.0
// The installation profile "ISP.txt" in the start directory: which ISP sub-directory and which
// ADSL annex of a firmware package this installation uses.
#pragma once

inline constexpr char kIspProfileFile[] = "ISP.txt";

// Reads "ISP.txt" from the current directory into PROC_PROF.ISPDirectory and AnnexType. A
// missing file sets ISPDirectory to "1" and leaves AnnexType as it is.
void LoadISPProfile();
