#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# deb_test.sh TOP BUILD VERSION: packs BUILD as scripts/package-deb.sh does, installs the package with dpkg --root into
# a fresh root and runs the installed programs. Runs as root inside its own network namespace
# (scripts/in-netns.sh), where the demo's network is made for the upgrade.
set -euo pipefail
export LC_ALL=C  # dpkg's messages are read below
top="$1"
build="$2"
version="$3"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() {
  echo "FAIL: $*"
  for f in "$work"/*.txt; do
    [ -f "$f" ] && { echo "--- $(basename "$f")"; tail -n 40 "$f"; }
  done
  exit 1
}

# The package, as scripts/package-deb.sh has packaging/deb/pack.sh make it.
"$top/packaging/deb/pack.sh" "$build" "$work/pkg" >"$work/pack.txt" 2>&1 || fail "pack.sh failed"
deb="$work/pkg/flashmoor_${version}_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || fail "no $(basename "$deb"): $(ls "$work/pkg")"
# Every file root's, with the permissions a package's files have.
if dpkg-deb -c "$deb" | awk '$2 != "root/root" || ($1 !~ /^(drwxr-xr-x|-rw-r--r--|-rwxr-xr-x)$/)' | grep .; then
  fail "files of other owners or permissions in the package"
fi
field() { dpkg-deb -f "$deb" "$1"; }
if [ "$(field Package)" != flashmoor ] || [ "$(field Version)" != "$version" ]; then
  fail "control names $(field Package) $(field Version)"
fi
depends="$(field Depends)"
# The tool links ncurses and runs net-tools' arp; every name must be a real package, as the host
# that built and runs the programs has them installed.
names="$(sed -E 's/\([^)]*\)//g; s/[|,]/ /g' <<<"$depends" | tr -s ' ' '\n')"
for needed in libncurses6 libstdc++6 libc6 net-tools; do
  grep -qxF "$needed" <<<"$names" || fail "Depends lacks $needed: $depends"
done
for name in $names; do
  dpkg-query -W -f='${Status}' "$name" 2>/dev/null | grep -q "install ok installed" ||
    fail "Depends names $name, which this host does not have"
done

# A fresh root with an empty dpkg database. Without its dependencies dpkg refuses the package;
# they are the host's, so the install forces them and the programs run with the host's libraries.
root="$work/root"
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/triggers"
touch "$root/var/lib/dpkg/status" "$root/var/lib/dpkg/available"
if dpkg --root="$root" -i "$deb" >"$work/dpkg-refused.txt" 2>&1; then
  fail "dpkg installed the package into a root without its dependencies"
fi
grep -q "depends on libncurses6" "$work/dpkg-refused.txt" || fail "dpkg did not miss libncurses6"
dpkg --root="$root" --purge flashmoor >/dev/null 2>&1 || true
dpkg --root="$root" --force-depends -i "$deb" >"$work/dpkg.txt" 2>&1 || fail "dpkg -i failed"
dpkg-query --root="$root" -W -f='${Status}' flashmoor | grep -q "install ok installed" ||
  fail "dpkg does not hold the package installed"

bin="$root/usr/bin"
for f in usr/bin/flashmoor usr/bin/flashmoor-devsim usr/bin/flashmoor-mkpkg usr/bin/arj32 \
  usr/share/bash-completion/completions/flashmoor usr/share/doc/flashmoor/copyright \
  usr/share/doc/flashmoor/README usr/share/doc/flashmoor/examples/network.reg \
  usr/share/doc/flashmoor/examples/network-strings.reg \
  usr/share/man/man1/flashmoor.1.gz usr/share/man/man1/flashmoor-devsim.1.gz \
  usr/share/man/man1/flashmoor-mkpkg.1.gz usr/share/man/man1/arj32.1.gz; do
  [ -f "$root/$f" ] || fail "not installed: /$f"
done
if dpkg-deb -c "$deb" | grep -E '/(tests|[a-z_]*_test|[a-z_]*_bench|[a-z_]*_fuzz)(/|$)'; then
  fail "the package holds test or benchmark programs"
fi
"$bin/flashmoor" --version >"$work/version.txt" 2>&1 || fail "installed flashmoor --version failed"
grep -qF "launcher $version)" "$work/version.txt" || fail "installed flashmoor --version: $(cat "$work/version.txt")"

# The copyright file is machine-readable (DEP-5): its format line, every paragraph's licence
# named and each licence named in a Files paragraph given its text in a paragraph of its own.
python3 - "$root/usr/share/doc/flashmoor/copyright" <<'DEP5' || fail "the copyright file is no DEP-5 file naming Apache-2.0"
import re
import sys

text = open(sys.argv[1], encoding="utf-8").read()
paragraphs = [p for p in re.split(r"\n\s*\n", text.strip()) if p]
fields = []
for p in paragraphs:
    f = {}
    for line in p.splitlines():
        if line[:1] in (" ", "\t"):
            continue
        name, sep, value = line.partition(":")
        assert sep, f"not a field: {line}"
        f[name] = value.strip()
    fields.append(f)
assert fields[0].get("Format") == "https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"
files = [f for f in fields if "Files" in f]
assert files and files[0]["Files"] == "*" and files[0]["License"] == "Apache-2.0", files[:1]
named = set()
for f in files:
    assert f.get("Copyright") and f.get("License"), f
    for part in re.split(r" and | or ", f["License"]):
        named.add(part.strip())
texts = {f["License"] for f in fields if "License" in f and "Files" not in f}
missing = named - texts
assert not missing, f"licences without their text: {missing}"
DEP5

# The examples for a real modem describe the same adapter, as regedit's lists and as strings: in
# a namespace of their own with the demo's addresses, the installed tool lists it alike for both.
for example in network network-strings; do
  unshare -n bash -c 'ip link set lo up && "$1" >/dev/null 2>&1 && "$2" --registry="$3" --list-adapters' \
    examples "$top/scripts/demo-network.sh" "$bin/flashmoor" \
    "$root/usr/share/doc/flashmoor/examples/$example.reg" >"$work/adapters-$example.txt" 2>&1 ||
    fail "flashmoor --list-adapters with $example.reg failed"
  grep -qE '^1 +Modem Ethernet port +192\.168\.1\.11 .* 192\.168\.1\.254 ' "$work/adapters-$example.txt" ||
    fail "$example.reg: not the adapter it describes: $(cat "$work/adapters-$example.txt")"
done
# The veth pair is made anew for each, with MACs of its own.
mac='s/([0-9a-f]{2}:){5}[0-9a-f]{2}/MAC/'
diff <(sed -E "$mac" "$work/adapters-network.txt") <(sed -E "$mac" "$work/adapters-network-strings.txt") \
  >/dev/null || fail "the two examples give different adapters"

# Each man page is roff that names its program; the entries of the tool's OPTIONS section are the
# options its --help lists.
for page in flashmoor flashmoor-devsim flashmoor-mkpkg arj32; do
  zcat "$root/usr/share/man/man1/$page.1.gz" | grep -q "^\.TH \"$page\" \"1\"" ||
    fail "$page.1.gz is no man page of $page"
done
"$bin/flashmoor" --help | grep -oE '^  --[a-z-]+' | tr -d ' ' | sort -u >"$work/help-options"
[ -s "$work/help-options" ] || fail "no options in flashmoor --help"
zcat "$root/usr/share/man/man1/flashmoor.1.gz" | sed 's/\\-/-/g' | sed -n '/^\.SH OPTIONS/,/^\.SH /p' |
  grep -oE '^\\fB--[a-z-]+' | sed 's/^\\fB//' | sort -u >"$work/man-options"
diff "$work/help-options" "$work/man-options" >"$work/man-diff.txt" ||
  fail "the options flashmoor(1) describes differ from --help's"

# The completion, sourced as bash-completion does: its options are those of --help; option values.
complete_words() { # LINE: the words offered at the end of LINE
  bash -c '
    source /usr/share/bash-completion/bash_completion
    source "$1"
    compopt() { :; }  # only readline completion has options to set
    COMP_LINE="$2"; COMP_POINT=${#COMP_LINE}
    read -r -a COMP_WORDS <<<"${COMP_LINE//=/ = }"  # bash breaks words at "=" too
    [[ "$COMP_LINE" == *" " ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    _flashmoor flashmoor "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
    printf "%s\n" "${COMPREPLY[@]}"' completion "$root/usr/share/bash-completion/completions/flashmoor" "$1"
}
complete_words "flashmoor --" | sed 's/=$//' | sort -u >"$work/completion-options"
diff "$work/help-options" "$work/completion-options" >"$work/completion-diff.txt" ||
  fail "the completion's options differ from --help's"
while IFS='|' read -r line expected; do
  got="$(complete_words "$line" | sort | tr '\n' ' ')"
  [ "$got" = "$expected" ] || fail "completing '$line' offered '$got', expected '$expected'"
done <<'CASES'
flashmoor --ui |plain tui 
flashmoor --exit-status |result tool 
flashmoor --assume y|yes 
flashmoor --ui=|plain tui 
flashmoor --exit-status=r|result 
flashmoor --hi|--history 
CASES

# A whole upgrade with the installed programs only: the installed simulator as the device, the
# package built by the installed builder with the extractor beside it, and the installed tool.
export HOME="$work/user"
unset XDG_STATE_HOME
mkdir -p "$HOME"
set +e
FLASHMOOR_DEMO_DIR="$work/demo" FLASHMOOR_DEMO_BIN="$bin" "$top/scripts/demo-in-netns.sh" \
  </dev/null >"$work/upgrade.txt" 2>&1
code=$?
set -e
[ "$code" = 0 ] || fail "the upgrade with the installed programs ended with $code"
grep -qF 'st_sw_ver = "USB_080902_REL9PB"' "$work/upgrade.txt" ||
  fail "the device does not report the new firmware"
cmp -s "$work/demo/home/e5" "$bin/arj32" || fail "the package's e5 is not the installed arj32"

# Removing the package takes every file it brought.
dpkg --root="$root" --purge flashmoor >>"$work/dpkg.txt" 2>&1 || fail "dpkg --purge failed"
left="$(find "$root" -path "$root/var" -prune -o -type f -print | head -5)"
[ -z "$left" ] || fail "left after purge: $left"
echo "deb package: all checks passed"
