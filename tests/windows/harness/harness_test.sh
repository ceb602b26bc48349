#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The Wine harness itself: in a fresh environment a GUI program starts on the harness's display,
# its message box is found by its caption and answered with Return (OK, 1), and the Windows
# version is the one asked for.
set -euo pipefail
box="$1"
expected_version="$2"  # the first line of `wine cmd /c ver` ends with this

[ -n "${DISPLAY:-}" ] || { echo "FAIL: no DISPLAY"; exit 1; }
wine "$box" &
pid=$!
wid="$(timeout 30 xdotool search --sync --onlyvisible --name '^Harness Box' | head -1 || true)"
if [ -z "$wid" ]; then
  kill "$pid" 2>/dev/null || true
  echo "FAIL: the message box did not appear within 30 s"
  exit 1
fi
# A key sent before Wine has given the box the X input focus is lost: wait for that.
for _ in $(seq 200); do
  [ "$(xdotool getwindowfocus 2>/dev/null)" = "$wid" ] && break
  sleep 0.1
done
xdotool key Return
rc=0
for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$pid" 2>/dev/null; then
  kill "$pid"
  echo "FAIL: Return did not close the message box within 10 s"
  exit 1
fi
wait "$pid" || rc=$?
[ "$rc" = 1 ] || { echo "FAIL: exit status $rc, not 1 (IDOK)"; exit 1; }

version="$(wine cmd /c ver 2>/dev/null | tr -d '\r' | grep -v '^$' | head -1)"
case "$version" in
  *"$expected_version"*) ;;
  *) echo "FAIL: version \"$version\", expected \"$expected_version\""; exit 1 ;;
esac
echo "PASS"
