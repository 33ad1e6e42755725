#!/usr/bin/env bash
# The clinic server's memory under unauthenticated connections (memory_attack.py), inside
# a private network namespace it creates.
#   bench/server/memory.sh [path/to/server_bench_main]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
bin="${1:-$here/../../build/release/bench/server/server_bench_main}"

if [[ "${NV_IN_NETNS:-}" != 1 ]]; then
  [[ -x "$bin" ]] || { echo "build it first: cmake --build --preset release --target server_bench_main" >&2; exit 1; }
  exec unshare -n env NV_IN_NETNS=1 "$0" "$bin"
fi

ip link set lo up
work="$(mktemp -d)"
server_pid=""
cleanup() {
  [[ -n "$server_pid" ]] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

"$bin" 14678 > "$work/server.out" &
server_pid=$!
for _ in $(seq 100); do [[ -s "$work/server.out" ]] && break; sleep 0.05; done
data_dir="$(head -1 "$work/server.out")"
python3 "$here/memory_attack.py" "$server_pid" 14678 "$data_dir/server.crt" "${IDLE:-500}"
