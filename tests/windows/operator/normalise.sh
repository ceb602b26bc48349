#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# What two runs of the same scenario must have alike, one item a line:
#
#   normalise.sh trace UpgradeLog.txt HOME   the trace lines without their line ends; the start
#                                            directory HOME (as the program names it) becomes
#                                            <home>, and the separators after it are '/'. The
#                                            lines of the wait for a data connection fall where
#                                            the device's connect meets the dialog thread: only
#                                            how many connections were accepted is kept
#   normalise.sh journal device.jsonl        what the tool sent, in order: each request's bytes,
#                                            each FTP command line, and what the device did with
#                                            them (files stored and deleted, resets, reboots);
#                                            the device's own writes fall between the tool's
#                                            reactions as its threads run
set -euo pipefail
case "$1" in
  trace)
    tr -d '\r' <"$2" | grep -v '^$' |
      awk '/^[^:]*: (Acc_DataSocket|Init_AccSocket|Waiting for the data connection)$/ {
             if ($2 == "Init_AccSocket") ++accepted; next }
           { print } END { print "(data connections accepted: " accepted + 0 ")" }' |
      HOME_DIR="$3" awk 'BEGIN { home = ENVIRON["HOME_DIR"] } {
        line = ""
        while ((at = index($0, home)) > 0) {
          line = line substr($0, 1, at - 1) "<home>"
          $0 = substr($0, at + length(home))
          # The rest of this path, up to a blank, with the separator of the Linux build.
          end = index($0, " "); if (end == 0) end = length($0) + 1
          path = substr($0, 1, end - 1); gsub(/\\/, "/", path)
          line = line path
          $0 = substr($0, end)
        }
        print line $0
      }'
    ;;
  journal)
    jq -c 'select(.event | IN("http_request", "ftp_command", "file_stored", "file_deleted",
                               "settings_saved", "settings_reset", "reboot", "fault_point"))
           | del(.seq, .ms, .peer, .conn, .path)' "$2"
    ;;
  *)
    echo "usage: normalise.sh trace FILE HOME | journal FILE" >&2
    exit 2
    ;;
esac
