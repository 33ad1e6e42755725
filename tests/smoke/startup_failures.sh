#!/usr/bin/env bash
# Start-up failures that end the process say why on standard error: one line naming what
# failed, the file and the cause, with exit status 1, and the damaged file is left as it
# was. Each case damages a profile made by a first clean start (or gives one that cannot be
# written) in its own network and mount namespaces: read-only folders are read-only bind
# mounts, which hold even for root.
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
unset TMPDIR
failures=0
# What the program prints, kept outside the profiles (some are made read-only).
outdir="$(mktemp -d)"

# A fresh profile in $home; its data folder is $dir.
profile() {
  home="$(mktemp -d)"
  export HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data"
  dir="$XDG_DATA_HOME/norvessa"
}

# One clean start and quit, so the profile holds its keys, database and settings store.
first_start() {
  "$program" --browser >"$outdir/out" 2>"$outdir/err" &
  local pid=$! url=""
  for _ in $(seq 150); do
    url="$(grep -o 'http://127\.0\.0\.1:[0-9]*/?secret=[0-9a-f]*' "$outdir/out" || true)"
    [ -n "$url" ] && break
    kill -0 "$pid" 2>/dev/null || { echo "first start ended early"; cat "$outdir/err"; exit 1; }
    sleep 0.1
  done
  [ -n "$url" ] || { echo "first start printed no URL"; exit 1; }
  kill -TERM "$pid"
  wait "$pid" || { echo "first start did not quit cleanly"; exit 1; }
}

read_only() { mount --bind "$1" "$1" && mount -o remount,bind,ro "$1"; }

# expect <case> <file named on standard error> <words of the cause> [file that must not change]
expect() {
  local name="$1" file="$2" cause="$3" kept="${4:-}" before="" status=0
  [ -n "$kept" ] && before="$(sha256sum "$kept")"
  timeout 30 "$program" --browser >"$outdir/out" 2>"$outdir/err" || status=$?
  local lines
  lines="$(grep -c '^norvessa: ' "$outdir/err" || true)"
  if [ "$status" != 1 ]; then
    echo "FAIL $name: exit status $status"; failures=$((failures + 1))
  elif [ "$lines" != 1 ]; then
    echo "FAIL $name: $lines start-up failure lines on standard error:"; cat "$outdir/err"
    failures=$((failures + 1))
  elif ! grep '^norvessa: ' "$outdir/err" | grep -qF "($file): "; then
    echo "FAIL $name: the line does not name $file:"; cat "$outdir/err"; failures=$((failures + 1))
  elif ! grep '^norvessa: ' "$outdir/err" | grep -qiF "$cause"; then
    echo "FAIL $name: the line does not say '$cause':"; cat "$outdir/err"; failures=$((failures + 1))
  elif grep -q 'hexkey' "$outdir/err"; then
    echo "FAIL $name: the key reached standard error"; failures=$((failures + 1))
  elif [ -n "$kept" ] && [ "$(sha256sum "$kept")" != "$before" ]; then
    echo "FAIL $name: $kept was changed"; failures=$((failures + 1))
  else
    echo "ok   $name: $(grep '^norvessa: ' "$outdir/err")"
  fi
}

# The log's folder cannot be made: standard error is the only place left.
profile
touch "$home/data"
expect "log folder cannot be made" "$home/data/norvessa/app.log" "is not a folder"

# A data folder that cannot be written, on a fresh profile: the key file cannot be made.
profile
mkdir -p "$dir"
read_only "$dir"
expect "read-only data folder" "$dir/.db_encryption_key" "read-only file system"

# A read-only HOME that already holds a profile: the database cannot be opened for writing.
profile
first_start
read_only "$home"
expect "read-only home with a profile" "$dir/app.db" "unable to open database file" "$dir/app.db"

# A database whose first page is damaged.
profile
first_start
printf 'this is not the header of a database, not under any key...' \
  | dd of="$dir/app.db" conv=notrunc status=none
expect "damaged database header" "$dir/app.db" "not a database" "$dir/app.db"

# A damaged key file of the database.
profile
first_start
printf 'garbled key' >"$dir/.db_encryption_key"
expect "damaged database key file" "$dir/.db_encryption_key" "encryption key" "$dir/.db_encryption_key"

# A damaged key file of the settings store.
profile
first_start
printf 'garbled key' >"$dir/storage/.encryption_key"
expect "damaged settings store key" "$dir/storage/.encryption_key" "encryption key" \
  "$dir/storage/.encryption_key"

[ "$failures" = 0 ] || { echo "$failures start-up failure case(s) failed"; exit 1; }
echo "startup failures: ok"
