#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Runs a command in a throw-away Wine environment of its own:
#
#   scripts/wine-env.sh [--version NAME] [--no-x | --display] [--] COMMAND [ARG...]
#   scripts/wine-env.sh --template     only make sure the template prefix exists
#
# Everything happens in fresh network, PID and mount namespaces (loopback only; whatever is left
# running dies with the namespace). The command gets a private copy of a 32-bit template prefix,
# which is made once (about 10-18 s) and kept in the cache directory; the copy costs under a
# second. Before the command starts:
#   * the Windows version is NAME (winxp by default; win2k, win98, ... as winecfg names them),
#     set in HKCU\Software\Wine "Version", which wins over any other setting;
#   * Wine manages its windows itself (X11 Driver "Managed"=N), so input reaches dialogs and
#     message boxes without a window manager: Wine gives the X input focus to the window it
#     activates, a moment after the window maps (keys sent before are lost, so wait until
#     `xdotool getwindowfocus` names it), and keys then reach it wherever the pointer is;
#   * the faces the dialogs ask for are there: Wine's Tahoma and Marlett in the Fonts folder,
#     "Arial" drawn by Liberation Sans (the same metrics), the Traditional Chinese faces by
#     AR PL UMing TW (packages fonts-wine, fonts-liberation and fonts-arphic-uming);
#   * Xvfb runs on a free display (unless --no-x) and DISPLAY names it; with --display, the
#     caller's own X display serves instead when it can be reached from the namespace (a local
#     one, through its socket in /tmp/.X11-unix), and there the desktop's window manager manages
#     Wine's windows (X11 Driver "Managed"=Y). WINE_ENV_X tells the command which: "xvfb",
#     "caller" or "none";
#   * the wineserver of the setup has ended, so the command's programs start with the display
#     (a wineserver started without one keeps GUI programs from starting).
# The command sees WINEPREFIX, WINEARCH=win32, WINEDEBUG (default -all), DISPLAY and
# WINE_ENV_DIR, a scratch directory removed afterwards, and c:\temp exists. On exit, whatever the
# cause, the wineserver is killed, Xvfb is stopped and the copy removed. The exit status is the
# command's.
#
# FLASHMOOR_WINE_CACHE is where the template lives (default: a directory under TMPDIR); the
# windows build points it into its build directory. Every wait is bounded; FLASHMOOR_WINE_TIMEOUT
# (seconds, default 120) bounds the making of the template.
set -euo pipefail

if [ "${FLASHMOOR_IN_WINE_NS:-}" != "1" ]; then
  flags=(-n -p -m -f --kill-child --mount-proc)
  [ "$(id -u)" -eq 0 ] || flags=(-r "${flags[@]}")
  exec unshare "${flags[@]}" env FLASHMOOR_IN_WINE_NS=1 FLASHMOOR_IN_NETNS=1 \
    bash -c 'ip link set lo up && exec "$0" "$@"' "$0" "$@"
fi

version=winxp
with_x=1
caller_display=0
template_only=0
while [ $# -gt 0 ]; do
  case "$1" in
    --version) version="$2"; shift 2 ;;
    --no-x) with_x=0; shift ;;
    --display) caller_display=1; shift ;;
    --template) template_only=1; shift ;;
    --) shift; break ;;
    -*) echo "wine-env: unknown option $1" >&2; exit 2 ;;
    *) break ;;
  esac
done
if [ "$template_only" = 0 ] && [ $# -eq 0 ]; then
  echo "usage: wine-env.sh [--version NAME] [--no-x | --display] [--] COMMAND [ARG...]" >&2
  exit 2
fi

export WINEARCH=win32
export WINEDEBUG="${WINEDEBUG:--all}"
unset WINESERVER WINELOADER
cache="${FLASHMOOR_WINE_CACHE:-${TMPDIR:-/tmp}/flashmoor-wine-$(id -u)}"
mkdir -p "$cache"
cache="$(cd "$cache" && pwd)"  # Wine wants an absolute prefix
limit="${FLASHMOOR_WINE_TIMEOUT:-120}"

# The template depends on the Wine in use and on how this script sets it up (revision 2: the
# fonts).
wine_version="$(wine --version)"
template="$cache/template-${wine_version//[^A-Za-z0-9.]/_}-r2"

ensure_template() {
  exec 9>"$cache/lock"
  if ! flock -w "$limit" 9; then
    echo "wine-env: another run held $cache/lock for ${limit}s" >&2
    return 1
  fi
  if [ ! -e "$template/.complete" ]; then
    local wine_fonts=(/usr/share/wine/fonts/*.ttf)
    if [ ! -f /usr/share/wine/fonts/marlett.ttf ]; then
      echo "wine-env: Wine's fonts are missing (package fonts-wine; scripts/install-deps.sh)" >&2
      return 1
    fi
    rm -rf "$template" "$template.new"
    (
      export WINEPREFIX="$template.new"
      unset DISPLAY
      timeout "$limit" wineboot -i
      timeout 30 wine reg add 'HKCU\Software\Wine' /v Version /d winxp /f >/dev/null
      timeout 30 wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null
      # Windows' own faces, as a Windows installation has them in its Fonts folder: Wine's Tahoma
      # (its dialogs and message boxes) and Marlett (the caption's buttons), which this Wine does
      # not look for where Debian puts them; "Arial" drawn by the metric-compatible Liberation
      # Sans; the Traditional Chinese faces by AR PL UMing TW (Wine's Chinese dialog face is
      # PMingLiU).
      cp "${wine_fonts[@]}" "$WINEPREFIX/drive_c/windows/Fonts/"
      replacements='HKCU\Software\Wine\Fonts\Replacements'
      timeout 30 wine reg add "$replacements" /v Arial /d 'Liberation Sans' /f >/dev/null
      timeout 30 wine reg add "$replacements" /v PMingLiU /d 'AR PL UMing TW' /f >/dev/null
      timeout 30 wine reg add "$replacements" /v MingLiU /d 'AR PL UMing TW' /f >/dev/null
      timeout "$limit" wineserver -w
    ) || { echo "wine-env: could not make the template prefix" >&2; rm -rf "$template.new"; return 1; }
    # That file names the server's socket directory in /tmp; each copy gets its own.
    sockets="$(cat "$template.new/wineserver" 2>/dev/null || true)"
    case "$sockets" in wine-*[!/]) [ -O "/tmp/$sockets" ] && rm -rf "/tmp/$sockets" ;; esac
    rm -f "$template.new/wineserver"
    touch "$template.new/.complete"
    mv "$template.new" "$template"
  fi
  # Copies whose run was killed outright (a test's timeout) hold no lock any more: remove them.
  local d
  for d in "$cache"/run.*; do
    if [ -f "$d/.lock" ] && (exec 7<"$d/.lock" && flock -n 7); then
      rm -rf "$d"
    fi
  done
  if [ "$template_only" = 0 ]; then
    WINE_ENV_DIR="$(mktemp -d "$cache/run.XXXXXX")"
    # Held by this run and everything it starts, released when the last of them has gone.
    exec 8>"$WINE_ENV_DIR/.lock"
    flock -n 8
  fi
  exec 9>&-
}

export WINE_ENV_DIR=""
ensure_template
[ "$template_only" = 1 ] && exit 0
export WINEPREFIX="$WINE_ENV_DIR/prefix"
xvfb_pid=""

teardown() {
  local rc=$?
  trap - EXIT INT TERM
  timeout 20 wineserver -k 2>/dev/null || true
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
    for _ in $(seq 50); do kill -0 "$xvfb_pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
  # The server's socket directory is outside the prefix, in the system's temporary directory.
  if [ -f "$WINEPREFIX/wineserver" ]; then
    local sockets
    sockets="$(cat "$WINEPREFIX/wineserver")"
    case "$sockets" in wine-*[!/]) [ -O "/tmp/$sockets" ] && rm -rf "/tmp/$sockets" ;; esac
  fi
  rm -rf "$WINE_ENV_DIR"
  exit "$rc"
}
trap teardown EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

cp -a "$template" "$WINEPREFIX"
rm -f "$WINEPREFIX/.complete"
mkdir -p "$WINEPREFIX/drive_c/temp"

export WINE_ENV_X=none
if [ "$with_x" = 1 ] && [ "$caller_display" = 1 ] && [ -n "${DISPLAY:-}" ] &&
  timeout 10 xdpyinfo >/dev/null 2>&1; then
  WINE_ENV_X=caller
  timeout 30 wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d Y /f >/dev/null
elif [ "$with_x" = 1 ]; then
  WINE_ENV_X=xvfb
  # Each run has a display number of its own, held through a lock that all runs share (the lock
  # files Xvfb itself keeps in /tmp name processes, and the processes of other runs' PID
  # namespaces are invisible here, so Xvfb would give every run the same number, and with it
  # the same compiled keymap file, which parallel servers then write over each other). The
  # socket directory is this run's own as well.
  slots=/tmp/flashmoor-x-displays
  mkdir -p -m 1777 "$slots" 2>/dev/null || true
  number=""
  for n in $(seq 100 399); do
    { exec 6<>"$slots/$n"; } 2>/dev/null || continue
    if flock -n 6; then number="$n"; break; fi
    exec 6>&-
  done
  [ -n "$number" ] || { echo "wine-env: no free display number in 100-399" >&2; exit 1; }
  rm -f "/tmp/.X$number-lock"  # left by a run that was killed outright
  mkdir -p /tmp/.X11-unix
  mount -t tmpfs -o mode=1777 wine-env-x11 /tmp/.X11-unix
  # Xvfb writes the number once it accepts connections.
  mkfifo "$WINE_ENV_DIR/displayfd"
  Xvfb ":$number" -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset \
    3>"$WINE_ENV_DIR/displayfd" 6>&- >"$WINE_ENV_DIR/xvfb.log" 2>&1 &
  xvfb_pid=$!
  display=""
  read -r -t 20 display <"$WINE_ENV_DIR/displayfd" || true
  if [ -z "$display" ]; then
    echo "wine-env: Xvfb did not start within 20 s" >&2
    cat "$WINE_ENV_DIR/xvfb.log" >&2
    exit 1
  fi
  export DISPLAY=":$display"
else
  unset DISPLAY
fi

if [ "$version" != winxp ]; then
  timeout 30 wine reg add 'HKCU\Software\Wine' /v Version /d "$version" /f >/dev/null
fi
timeout 60 wineserver -w

set +e
"$@" 6>&-  # the display stays held by this script until the teardown
