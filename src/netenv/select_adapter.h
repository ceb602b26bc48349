// SPDX-License-Identifier: Apache-2.0
// The adapter selection dialog (template 139), shown at start-up when several adapters were
// found. It ends with 1 once an adapter is confirmed; any other result means the program ends
// with exit code 0 (the operator cancelled, or picked an adapter without a gateway).
#pragma once

#include "platform/types.h"

plat::MsgResult SelectAdapterDlgProc(plat::Window dialog, unsigned message, plat::WParam first,
                                     plat::LParam second);
