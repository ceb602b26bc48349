#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# check_imports.sh OBJDUMP ALLOWED PROGRAM...
# Fails when a program imports a DLL outside ALLOWED (comma-separated names without ".dll",
# compared without regard to case): a Windows program of ours must run on a bare system, with
# nothing installed beside it.
set -euo pipefail
objdump="$1"
allowed=",$(echo "$2" | tr '[:upper:]' '[:lower:]'),"
shift 2
[ $# -gt 0 ] || { echo "no programs to check"; exit 1; }
status=0
for program in "$@"; do
  dlls="$("$objdump" -p "$program" | sed -n 's/^[[:space:]]*DLL Name: //p')"
  if [ -z "$dlls" ]; then
    echo "$program: no import table found"
    status=1
    continue
  fi
  while read -r dll; do
    base="$(echo "${dll%.[dD][lL][lL]}" | tr '[:upper:]' '[:lower:]')"
    case "$allowed" in
      *",$base,"*) ;;
      *) echo "$(basename "$program") imports $(echo "$dll" | tr '[:lower:]' '[:upper:]'), which is not among the allowed DLLs"; status=1 ;;
    esac
  done <<<"$dlls"
  [ "$status" = 0 ] && echo "$(basename "$program"): $(echo $dlls)"
done
exit "$status"
