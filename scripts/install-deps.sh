#!/usr/bin/env bash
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
)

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
[ ${#missing[@]} -eq 0 ] && exit 0

export DEBIAN_FRONTEND=noninteractive
# Another apt run (an unattended upgrade, a second checkout) may hold the lock: wait for it, bounded.
lock=(-o DPkg::Lock::Timeout=600)
$sudo apt-get "${lock[@]}" update -qq
$sudo apt-get "${lock[@]}" install -y -qq --no-install-recommends "${missing[@]}"
