#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# version_test.sh TOP BUILD VERSION: every place a user reads the version says VERSION, the
# project version; each place that differs is named, and the test fails.
set -euo pipefail
top="$1"
build="$2"
version="$3"
bin="$build/bin"
problems=0
differs() { echo "FAIL: $*"; problems=$((problems + 1)); }

# Each program: its name, the version, the licence.
for program in flashmoor flashmoor-devsim flashmoor-mkpkg arj32; do
  if ! text="$("$bin/$program" --version 2>&1)"; then
    differs "$program --version failed: $text"
    continue
  fi
  case "$program" in
    flashmoor) pattern="^flashmoor V[0-9.]+[a-z]* \\(Linux launcher ${version//./\\.}\\)$" ;;
    *) pattern="^$program \\(Flashmoor\\) ${version//./\\.}$" ;;
  esac
  head -1 <<<"$text" | grep -qE "$pattern" || differs "$program --version says: $(head -1 <<<"$text")"
  grep -qx "License: Apache-2.0" <<<"$text" || differs "$program --version names no licence: $text"
done

# The caption and the trace show the tool's version as V<major>.<minor, two digits><letter>.
caption="$(grep -rhoE 'kProgramVersion\[\] = "[^"]*"' "$top/src" | sed 's/.*= "//; s/"$//' | head -1)"
major="${version%%.*}"
rest="${version#*.}"
minor="${rest%%.*}"
expected_caption="$(printf 'V%d.%02d' "$major" "$minor")"
[[ "$caption" == "$expected_caption"[a-z] ]] ||
  differs "the dialog shows $caption, the project version is $version ($expected_caption...)"

# The man pages' footers, where the build wrote them.
for page in "$build"/packaging/deb/man/*.1.gz; do
  [ -f "$page" ] || continue
  zcat "$page" | grep -qE "^\\.TH \"[a-z0-9-]+\" \"1\" \"[^\"]*\" \"Flashmoor ${version//./\\.}\"" ||
    differs "$(basename "$page"): $(zcat "$page" | grep '^\.TH')"
done

# The Debian package's control file.
control="$build/packaging/deb/control"
[ "$(sed -n 's/^Version: //p' "$control")" = "$version" ] ||
  differs "the package's control says Version: $(sed -n 's/^Version: //p' "$control")"

# NEWS.md describes this version first.
newest="$(grep -m1 -E '^## ' "$top/NEWS.md" | sed -E 's/^## ([^ ]+).*/\1/')"
[ "$newest" = "$version" ] || differs "NEWS.md's newest version is $newest, not $version"

[ "$problems" = 0 ] || exit 1
echo "version $version everywhere"
