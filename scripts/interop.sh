#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The interop matrix: the Linux tool against devices made of Debian's real servers (busybox httpd
# or lighttpd for the web, vsftpd, proftpd or pure-ftpd for FTP, or the simulator), over real
# links (clean, slow, lossy, bad, outage, narrow, synloss), on four upgrade paths (demo, reboot,
# interlude, reset). Each cell runs in a network namespace of its own with real timers and is
# judged as the fault campaign judges a run: success if and only if the device then runs the
# package's version, an end within the path's bound, the home directory at rest, no secret in
# any output. Needs root (or a user namespace that may make taps), scripts/install-deps.sh and
# the default preset built.
#
# Usage: scripts/interop.sh [--web busybox,lighttpd] [--ftp vsftpd,proftpd,pure-ftpd,devsim]
#                           [--links LIST] [--paths LIST] [--jobs J] [--bin DIR] [--keep DIR]
#                           [--no-doc] [--cells WEB+FTP:LINK:PATH,...]
#                           [--wine | --wine-only] [--wine-bin DIR]
#   --jobs J     cells side by side (1 to 4, default 2)
#   --bin DIR    the programs to run (default build/default/bin)
#   --keep DIR   keep every cell's files (journal, servers' logs, trace log, outputs) under DIR
#   --no-doc     print the table only (by default it also goes into docs/interop.md; a run of
#                --cells or --wine-only replaces or adds its own lines and keeps the others)
#   --wine       also the Windows cells: Flashmoor.exe under Wine, driven by flashmoor-operator.exe,
#                demo path, busybox + vsftpd, clean and slow links (--wine-only: those alone)
#   --wine-bin DIR  the Windows programs (default build/windows/bin; the windows preset built)
# It prints a line per cell, the table (device x link x path: outcome, run time, upload rate,
# round trip) and as its last line "interop: N runs, V violations, F failures"; the exit code is
# 1 when there were violations, 77 when this machine cannot make the links asked for.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
case "${1:-}" in
  -h|--help) sed -n '3,/^set -euo/p' "$0" | sed '$d' | sed 's/^# \{0,1\}//'; exit 0 ;;
esac
exec python3 "$top/tests/interop/matrix.py" "$@"
