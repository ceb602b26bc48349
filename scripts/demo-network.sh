#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The demo's network, in the current network namespace (one that the caller made for it): this
# computer 192.168.1.11 on pc0, the device 192.168.1.254 on dev0, the two ends of one veth pair,
# and the device as this computer's default gateway, where the tool looks for it.
# scripts/demo-network.reg describes the same adapter as the Windows registry would.
set -euo pipefail
ip link add pc0 type veth peer name dev0
ip addr add 192.168.1.11/24 dev pc0
ip addr add 192.168.1.254/24 dev dev0
ip link set pc0 up
ip link set dev0 up
ip route add default via 192.168.1.254 dev pc0
