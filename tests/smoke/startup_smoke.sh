#!/usr/bin/env bash
# Starts the real program twice on a fresh profile and checks the start-up sequence: the
# data folder, the key file, the encrypted database and the log, then a second start that
# opens the same database. Runs in its own network and mount namespaces, so the fixed
# single-instance port and the machine-wide lock file in /tmp are private to the test.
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

out="$("$program")"
[ "$out" = "norvessa 1.0.17" ] || { echo "unexpected output: $out"; exit 1; }
dir="$XDG_DATA_HOME/norvessa"
[ "$(stat -c %a "$dir")" = 700 ] || { echo "data folder mode $(stat -c %a "$dir")"; exit 1; }
[ "$(stat -c %a "$dir/.db_encryption_key")" = 600 ] || { echo "key file mode"; exit 1; }
if head -c 15 "$dir/app.db" | grep -q "SQLite format"; then echo "database not encrypted"; exit 1; fi
grep -q '"msg":"log file opened"' "$dir/app.log" || { echo "no log entry"; exit 1; }
grep -q '"msg":"schema applied successfully"' "$dir/app.log" || { echo "schema not applied"; exit 1; }

"$program" >/dev/null
[ "$(grep -c '"msg":"all migrations applied successfully"' "$dir/app.log")" -ge 1 ] \
  || { echo "second start did not reopen the database"; exit 1; }
echo "startup smoke: ok"
