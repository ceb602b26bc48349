#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Installs what a fresh Debian 12 machine lacks for building and testing Flashmoor, the Windows
# cross build and its tests under Wine included. Runs as root (or through sudo when it is
# available); does nothing for packages already present, so a second run is quick.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  clang clang-format libclang-rt-14-dev
  libncurses-dev
  iproute2 util-linux net-tools procps nftables
  curl arj tmux
  zip unzip jq
  nlohmann-json3-dev
  # The Debian package: its man pages are written in scdoc; the test checks the bash completion.
  scdoc bash-completion
  # scripts/check-reproducible.sh says why two builds differ (the minimal package: the tools it
  # calls for deeper comparisons, binutils and unzip among them, are listed here anyway).
  diffoscope-minimal
  # The Windows build (MinGW-w64, 32-bit) and its tests: 32-bit Wine, a virtual X server and the
  # tools that drive and photograph it.
  g++-mingw-w64-i686 wine wine32:i386
  xvfb xauth xdotool imagemagick x11-utils xfonts-base
  # The faces the dialogs and Wine's captions draw with: Wine's own (Tahoma, Marlett), Arial's
  # metrics (Liberation Sans) and a Traditional Chinese face.
  fonts-wine fonts-liberation fonts-arphic-uming
  # The interop device (tests/interop): the servers real routers run, each started by the tests
  # from a configuration of their own inside a test's namespace, never as the machine's services;
  # and the link faults between it and the tool (a hub with a filter, a firewall for outages).
  busybox lighttpd vde2
  # What the three FTP servers (below) need to run.
  libwrap0 libcap2 libpam0g libssl3 libsodium23 libhiredis0.14 libmemcached11 libmemcachedutil2
  libpcre2-posix3
)
# The servers' packages start a service of the machine when installed: they are kept from it.
servers=(lighttpd)
# Debian's FTP servers conflict with one another (each one is "the" ftp-server of the machine),
# so they are not installed: each package is unpacked into a directory of its own under
# FLASHMOOR_INTEROP_SERVERS, where tests/interop/device.py finds the programs. No maintainer
# script runs, so nothing is started, no user made, nothing configured system-wide.
ftp_servers=(vsftpd:usr/sbin/vsftpd proftpd-core:usr/sbin/proftpd pure-ftpd:usr/sbin/pure-ftpd)
unpacked="${FLASHMOOR_INTEROP_SERVERS:-/opt/flashmoor-interop}"

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi

# wine32 is an i386 package: the architecture must be known to dpkg before apt can see it.
if ! { [ "$(dpkg --print-architecture)" = i386 ] || dpkg --print-foreign-architectures | grep -qx i386; }; then
  $sudo dpkg --add-architecture i386
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
unpack=()
for entry in "${ftp_servers[@]}"; do
  [ -x "$unpacked/${entry%%:*}/${entry#*:}" ] || unpack+=("${entry%%:*}")
done
[ ${#missing[@]} -eq 0 ] && [ ${#unpack[@]} -eq 0 ] && exit 0

export DEBIAN_FRONTEND=noninteractive
# Another apt run (an unattended upgrade, a second checkout) may hold the lock: wait for it, bounded.
lock=(-o DPkg::Lock::Timeout=600)
$sudo apt-get "${lock[@]}" update -qq

# While installing, invoke-rc.d asks policy-rc.d, and 101 refuses every start. A policy the
# machine has already (a container's) is left as it is.
policy=/usr/sbin/policy-rc.d
own_policy=0
if [ ! -e "$policy" ]; then
  printf '#!/bin/sh\nexit 101\n' | $sudo tee "$policy" >/dev/null
  $sudo chmod 755 "$policy"
  own_policy=1
  trap '$sudo rm -f "$policy"' EXIT
fi
[ ${#missing[@]} -eq 0 ] || $sudo apt-get "${lock[@]}" install -y -qq --no-install-recommends "${missing[@]}"

# A start that went round the policy (a system manager that does not ask it) is undone, and the
# service is kept from starting at the next boot.
for s in "${servers[@]}"; do
  if command -v systemctl >/dev/null && [ -d /run/systemd/system ]; then
    $sudo systemctl disable --now "$s" >/dev/null 2>&1 || true
  elif [ -x "/etc/init.d/$s" ]; then
    $sudo "/etc/init.d/$s" stop >/dev/null 2>&1 || true
  fi
done
if [ "$own_policy" = 1 ]; then
  $sudo rm -f "$policy"
  trap - EXIT
fi

if [ ${#unpack[@]} -gt 0 ]; then
  debs="$(mktemp -d)"
  # apt's download user writes there.
  chmod 755 "$debs"
  chown _apt "$debs" 2>/dev/null || true
  (cd "$debs" && $sudo apt-get "${lock[@]}" download -qq "${unpack[@]}")
  for p in "${unpack[@]}"; do
    $sudo rm -rf "$unpacked/$p"
    $sudo mkdir -p "$unpacked/$p"
    $sudo dpkg-deb -x "$debs/${p}"_*.deb "$unpacked/$p"
  done
  rm -rf "$debs"
fi
