#!/usr/bin/env bash
# What two runs of the same scenario must have alike, one item a line:
#
#   normalise.sh trace UpgradeLog.txt HOME   the trace lines without their line ends; the start
#                                            directory HOME (as the program names it) becomes
#                                            <home>, and the separators after it are '/'
#   normalise.sh journal device.jsonl        the device's journal without sequence numbers,
#                                            times, peers' ports and data connection endpoints
set -euo pipefail
case "$1" in
  trace)
    tr -d '\r' <"$2" | grep -v '^$' |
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
    jq -c 'del(.seq, .ms, .peer)
           | if .event == "data_connection" then del(.announced, .used, .local) else . end' "$2"
    ;;
  *)
    echo "usage: normalise.sh trace FILE HOME | journal FILE" >&2
    exit 2
    ;;
esac
