#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The simulated device's journal as a scenario expects it: what the tool sent, in order, and what
# the device did with it, one item a line.
#
#   journal.sh JOURNAL.jsonl            renders the journal:
#       web> LINE     a line of a web request, its CR LF taken off (a request ends with "web> ")
#       web>| TEXT    the request's last bytes when they have no line end (a form's body)
#       ftp> LINE     an FTP command line, its CR LF taken off ("ftp>| " when it had none)
#       device: ...   what the device did: files stored and deleted (size, CRC-32), settings
#                     saved and reset, reboots, the faults it acted on
#     Bytes below 0x20 other than the line ends, and 0x7f and above, are written \xNN.
#   journal.sh --match EXPECTED RENDERED
#     true when RENDERED is EXPECTED, whose lines that begin with '#' are comments; prints the
#     difference otherwise.
set -euo pipefail

render() {
  jq -r '
    def escaped: [explode[] | if (. < 32 and . != 10 and . != 13) or . >= 127
                              then "\\x" + ("0123456789abcdef"[(. / 16 | floor):(. / 16 | floor) + 1])
                                         + ("0123456789abcdef"[(. % 16):(. % 16) + 1])
                              else [.] | implode end] | join("");
    def lines(prefix): (escaped | split("\r\n")) as $pieces
      | ($pieces[:-1][] | prefix + "> " + (gsub("\r"; "\\x0d") | gsub("\n"; "\\x0a"))),
        (if $pieces[-1] == "" then empty
         else prefix + ">| " + ($pieces[-1] | gsub("\r"; "\\x0d") | gsub("\n"; "\\x0a")) end);
    if .event == "http_request" then .bytes | lines("web")
    elif .event == "ftp_command" then .line | lines("ftp")
    elif .event == "file_stored" then "device: stored \(.name) size \(.size) crc32 \(.crc32)"
    elif .event == "file_deleted" then "device: deleted \(.path) size \(.size) crc32 \(.crc32)"
    elif .event == "settings_saved" then "device: settings saved"
    elif .event == "settings_reset" then "device: settings reset"
    elif .event == "reboot" then "device: reboot \(.reason)"
    elif .event == "fault_point" then "device: breaks at \(.kind) \(.nth): \(.action)"
    elif .event == "fault" then "device: fault \(.entry) (\(.kind) \(.nth))"
    else empty end' "$1"
}

if [ "${1:-}" = "--match" ]; then
  expected="$(grep -v '^#' "$2" || true)"
  rendered="$(cat "$3")"
  diff -u --label expected --label "this run" <(printf '%s\n' "$expected") <(printf '%s\n' "$rendered") && exit 0
  exit 1
fi
render "$1"
