#!/usr/bin/env bash
# Starts the real program twice on a fresh profile, in browser mode, and checks the
# start-up sequence: the data folder, the key file, the encrypted database and the log,
# the interface served over loopback, one bridge call over its WebSocket, SIGTERM as a
# clean quit, then a second start that opens the same database. Runs in its own network
# and mount namespaces, so the fixed single-instance port and the machine-wide lock file
# in /tmp are private to the test.
set -euo pipefail
program="$1"

if [ -z "${NV_IN_NAMESPACE:-}" ]; then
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
unset TMPDIR

pid=""
cleanup() { if [ -n "$pid" ]; then kill -KILL "$pid" 2>/dev/null || true; fi; }
trap cleanup EXIT

# Starts the program in browser mode, waits for the URL it prints and leaves it in $url.
start() {
  : >"$home/out"
  "$program" --browser >"$home/out" 2>"$home/err" &
  pid=$!
  url=""
  for _ in $(seq 100); do
    url="$(grep -o 'http://127\.0\.0\.1:[0-9]*/?secret=[0-9a-f]*' "$home/out" || true)"
    [ -n "$url" ] && return 0
    kill -0 "$pid" 2>/dev/null || { echo "program ended early"; cat "$home/err"; exit 1; }
    sleep 0.1
  done
  echo "no URL printed"; exit 1
}

# SIGTERM is a confirmed quit: the program must end by itself with status 0.
stop() {
  kill -TERM "$pid"
  local status=0
  wait "$pid" || status=$?
  pid=""
  [ "$status" = 0 ] || { echo "exit status $status after SIGTERM"; exit 1; }
}

start
page="$(curl -sf "$url")" || { echo "fetching the page failed"; exit 1; }
grep -q '<title>Norvessa</title>' <<<"$page" || { echo "unexpected page"; exit 1; }
script="$(grep -o '<script type="module"[^>]*src="[^"]*"' <<<"$page" | sed 's/.*src="\/\{0,1\}//; s/"$//')"
[ -n "$script" ] || { echo "no module script on the page"; exit 1; }
# Read whole before searching: grep -q stops at the first match and would cut curl off.
bundle="$(curl -sf "${url%%\?*}$script")" || { echo "module script not served"; exit 1; }
grep -q 'GetCurrentAppVersion' <<<"$bundle" || { echo "module script is not the interface"; exit 1; }
reply="$(python3 "$(dirname "$0")/bridge_call.py" "$url" GetVersion)"
[ "$reply" = '{"id":1,"result":"1.0.17"}' ] || { echo "unexpected bridge reply: $reply"; exit 1; }
stop

dir="$XDG_DATA_HOME/norvessa"
[ "$(stat -c %a "$dir")" = 700 ] || { echo "data folder mode $(stat -c %a "$dir")"; exit 1; }
[ "$(stat -c %a "$dir/.db_encryption_key")" = 600 ] || { echo "key file mode"; exit 1; }
if head -c 15 "$dir/app.db" | grep -q "SQLite format"; then echo "database not encrypted"; exit 1; fi
grep -q '"msg":"log file opened"' "$dir/app.log" || { echo "no log entry"; exit 1; }
grep -q '"msg":"schema applied successfully"' "$dir/app.log" || { echo "schema not applied"; exit 1; }

start
stop
[ "$(grep -c '"msg":"all migrations applied successfully"' "$dir/app.log")" -ge 1 ] \
  || { echo "second start did not reopen the database"; exit 1; }
echo "startup smoke: ok"
