#!/usr/bin/env bash
# Starts the real program with its window under a private X server (Xvfb) on a fresh
# profile, waits until the page has painted, takes a screenshot and checks it is not
# blank, then ends the program with SIGTERM, which must be a clean quit. Runs in its own
# network and mount namespaces (the fixed single-instance port, the lock file in /tmp and
# the X socket stay private to the test).
set -euo pipefail
program="$1"

if [ -z "${NV_IN_NAMESPACE:-}" ]; then
  for tool in Xvfb import xdotool xwininfo; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
  done
  if ! unshare -n -m true 2>/dev/null; then
    echo "SKIP: cannot create network and mount namespaces here"
    exit 77
  fi
  exec env NV_IN_NAMESPACE=1 unshare -n -m --propagation private "$0" "$@"
fi

mount -t tmpfs tmpfs /tmp
ip link set lo up 2>/dev/null || true
home="$(mktemp -d)"
export HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data"
export XDG_RUNTIME_DIR="$home/run"
mkdir -m 700 "$XDG_RUNTIME_DIR"
unset TMPDIR WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS
shot="${NV_SCREENSHOT:-$home/screen.png}"

xvfb_pid=""
pid=""
cleanup() {
  if [ -n "$pid" ]; then kill -KILL "$pid" 2>/dev/null || true; fi
  if [ -n "$xvfb_pid" ]; then kill -TERM "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; fi
}
trap cleanup EXIT

Xvfb :77 -screen 0 1366x768x24 -nolisten tcp >"$home/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do
  [ -S /tmp/.X11-unix/X77 ] && break
  kill -0 "$xvfb_pid" 2>/dev/null || { echo "SKIP: Xvfb did not start"; cat "$home/xvfb.log"; exit 77; }
  sleep 0.1
done
[ -S /tmp/.X11-unix/X77 ] || { echo "SKIP: Xvfb did not start"; exit 77; }
export DISPLAY=:77

# What WebKitGTK needs to render as root on a virtual X server without a GPU; the
# program itself sets none of this.
export WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1 WEBKIT_DISABLE_DMABUF_RENDERER=1
export LIBGL_ALWAYS_SOFTWARE=1 WEBKIT_DISABLE_COMPOSITING_MODE=1 NO_AT_BRIDGE=1

"$program" >"$home/out" 2>"$home/err" &
pid=$!

# Painted: the empty root window and a bare window background are one or two colours;
# the page's anti-aliased text brings many more.
colours=1
for _ in $(seq 60); do
  kill -0 "$pid" 2>/dev/null || { echo "program ended early"; cat "$home/err"; exit 1; }
  if import -window root "$shot" 2>/dev/null; then
    colours="$(convert "$shot" -format '%k' info: 2>/dev/null || echo 1)"
    [ "$colours" -gt 16 ] && break
  fi
  sleep 0.5
done
[ "$colours" -gt 16 ] || { echo "screenshot is blank"; cat "$home/err"; exit 1; }

# The window's X map state ("IsViewable" or "IsUnMapped").
map_state() { xwininfo -id "$1" | sed -n 's/^ *Map State: //p'; }
window="$(xdotool search --onlyvisible --name '^Norvessa$' | head -n 1)"
[ -n "$window" ] || { echo "no visible window named Norvessa"; exit 1; }
# The window carries the program's own icon, small and large (GDK passes sizes up to 128).
if command -v xprop >/dev/null; then
  icon="$(xprop -id "$window" _NET_WM_ICON | grep -o 'Icon ([0-9]* x [0-9]*)' || true)"
  for size in "16 x 16" "128 x 128"; do
    grep -q "Icon ($size)" <<<"$icon" || { echo "window icon of $size missing (has: $icon)"; exit 1; }
  done
fi
# Take the window off the screen, as if it had been hidden, so the second start has to
# bring it back.
xdotool windowunmap --sync "$window"
[ "$(map_state "$window")" = IsUnMapped ] || { echo "window still mapped after unmapping"; exit 1; }

# A second start asks the running one to show its window and ends with status 0,
# without writing to the log.
log="$XDG_DATA_HOME/norvessa/app.log"
lines_before="$(wc -l <"$log")"
second=0
timeout 20 "$program" >/dev/null 2>&1 || second=$?
[ "$second" = 0 ] || { echo "second start ended with status $second"; exit 1; }
[ "$(wc -l <"$log")" = "$lines_before" ] || { echo "second start wrote to the log"; exit 1; }
kill -0 "$pid" 2>/dev/null || { echo "running instance ended after a second start"; exit 1; }
state=""
for _ in $(seq 50); do
  state="$(map_state "$window")"
  [ "$state" = IsViewable ] && break
  sleep 0.1
done
[ "$state" = IsViewable ] || { echo "second start did not show the window ($state)"; exit 1; }

# SIGTERM is the confirmed quit: it goes through QuitApplication and BeforeClose lets the
# run end.
kill -TERM "$pid"
status=0
wait "$pid" || status=$?
pid=""
[ "$status" = 0 ] || { echo "exit status $status after SIGTERM"; cat "$home/err"; exit 1; }

grep -q '"msg":"log file opened"' "$log" || { echo "no log entry"; exit 1; }
# No session bus, so no tray host: the program runs on and says so.
grep -q '"msg":"no tray host, running without the tray icon"' "$log" \
  || { echo "missing tray host not logged"; exit 1; }
echo "window smoke: ok ($colours colours)"
