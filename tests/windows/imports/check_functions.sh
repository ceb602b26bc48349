#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# check_functions.sh OBJDUMP LIST PROGRAM...
# Fails when a program imports a function that LIST (win98-functions.txt: DLL, function, kind,
# source a line) does not give as implemented on Windows 98 ("yes") or as failing there in a way
# the program copes with ("handled"): a function missing from the list, or one that 98 has only
# as a stub that fails ("fails"). DLL names are compared without regard to case, functions with.
set -euo pipefail
objdump="$1"
list="$2"
shift 2
[ $# -gt 0 ] || { echo "no programs to check"; exit 1; }
status=0
for program in "$@"; do
  name="$(basename "$program")"
  imports="$("$objdump" -p "$program" | awk '
    /DLL Name:/ { dll = tolower($3); sub(/\.dll$/, "", dll) }
    /^\t[0-9a-f]+\t +[0-9]+  [A-Za-z_]/ { print dll, $3 }')"
  if [ -z "$imports" ]; then
    echo "$name: no imported functions found"
    status=1
    continue
  fi
  verdicts="$(awk -v name="$name" '
    NR == FNR { if ($0 !~ /^#/ && NF >= 4) kind[tolower($1) " " $2] = $3; next }
    {
      key = $1 " " $2
      k = (key in kind) ? kind[key] : "missing"
      if (k == "missing")
        printf "%s imports %s %s, which the list of what Windows 98 implements does not hold\n",
               name, toupper($1) ".DLL", $2
      else if (k == "fails")
        printf "%s imports %s %s, which Windows 98 has only as a stub that fails\n",
               name, toupper($1) ".DLL", $2
      else if (k == "handled")
        printf "%s: %s %s fails on Windows 98 and is handled (the builds as on 98 show it)\n",
               name, toupper($1) ".DLL", $2
      else if (k != "yes")
        printf "%s imports %s %s, listed with the unknown kind %s\n", name, toupper($1) ".DLL", $2, k
    }' "$list" - <<<"$imports")"
  [ -z "$verdicts" ] || echo "$verdicts"
  if grep -qv ' is handled ' <<<"$verdicts" && [ -n "$verdicts" ]; then
    status=1
  else
    echo "$name: $(wc -l <<<"$imports") imported functions, none that Windows 98 lacks"
  fi
done
exit "$status"
