// SPDX-License-Identifier: Apache-2.0
// The system's cached hardware address of the device, forgotten whenever the device may have
// come back with another one (after a reset, a reboot, or at a run's end).
#pragma once

// Has the system forget the device's hardware address: starts "arp -d" with the device's dotted
// address, hidden and not waited for. Where no arp program exists this has no effect.
void ClearDeviceArpEntry();
