// The run-end clean-up: every upgrade run ends here, and so do the Close button and a failed
// opening of the trace log.
#pragma once

// Releases what a run holds and returns the dialog to idle; safe to call any number of times.
void EnableUI();

// Has the system forget the device's hardware address: starts "arp -d" with the device's dotted
// address, hidden and not waited for. Where no arp program exists this has no effect.
void ClearDeviceArpEntry();
