#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Runs a command inside a fresh, private network namespace with only the loopback interface up.
# Tests that open sockets run through this, so that nothing they send can leave the namespace.
set -euo pipefail
if [ "${FLASHMOOR_IN_NETNS:-}" = "1" ]; then
  exec "$@"
fi
if [ "$(id -u)" -eq 0 ]; then
  flags=(-n)
else
  flags=(-r -n)
fi
exec unshare "${flags[@]}" env FLASHMOOR_IN_NETNS=1 bash -c 'ip link set lo up && exec "$@"' netns "$@"
