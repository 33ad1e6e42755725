#!/usr/bin/env bash
# Runs one command under a private X server (Xvfb) on a fresh profile, in its own network
# and mount namespaces, so the X socket in /tmp stays private to the run.
set -euo pipefail

if [ -z "${NV_IN_NAMESPACE:-}" ]; then
  command -v Xvfb >/dev/null || { echo "SKIP: Xvfb is not installed"; exit 77; }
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
export XDG_RUNTIME_DIR="$home/run" XDG_CACHE_HOME="$home/cache"
mkdir -m 700 "$XDG_RUNTIME_DIR"
unset TMPDIR WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS

xvfb_pid=""
cleanup() {
  if [ -n "$xvfb_pid" ]; then kill -TERM "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; fi
}
trap cleanup EXIT

Xvfb :78 -screen 0 1366x768x24 -nolisten tcp >"$home/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do
  [ -S /tmp/.X11-unix/X78 ] && break
  kill -0 "$xvfb_pid" 2>/dev/null || { echo "SKIP: Xvfb did not start"; cat "$home/xvfb.log"; exit 77; }
  sleep 0.1
done
[ -S /tmp/.X11-unix/X78 ] || { echo "SKIP: Xvfb did not start"; exit 77; }
export DISPLAY=:78

# What WebKitGTK needs to render as root on a virtual X server without a GPU.
export WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1 WEBKIT_DISABLE_DMABUF_RENDERER=1
export LIBGL_ALWAYS_SOFTWARE=1 WEBKIT_DISABLE_COMPOSITING_MODE=1 NO_AT_BRIDGE=1

"$@"
