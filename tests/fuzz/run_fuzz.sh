#!/usr/bin/env bash
# Builds the DNS decoder fuzz target with clang (libFuzzer, ASan, UBSan) and runs it for a
# while over the committed seed corpus. The seeds are copied first, so new inputs land in
# the build folder, never in the source tree. Exits 77 (CTest: skipped) without clang.
#   run_fuzz.sh <build dir> [seconds] [extra libFuzzer flags...]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
out="${1:?build dir}"
mkdir -p "$out"
out="$(cd "$out" && pwd)"
seconds="${2:-10}"
shift $(( $# >= 2 ? 2 : 1 ))

if ! command -v clang++ >/dev/null 2>&1; then
  echo "SKIP: clang++ is not installed (scripts/install-deps.sh installs it)"
  exit 77
fi
mkdir -p "$out"
bin="$out/dns_decode_fuzz"
srcs=("$here/dns_decode_fuzz.cpp" "$root/backend/modules/network/mdns/dns_wire.cpp")
if [ ! -x "$bin" ] || [ -n "$(find "${srcs[@]}" "$root/backend/modules/network/mdns/dns_wire.h" -newer "$bin")" ]; then
  clang++ -std=c++2b -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -I "$root/backend" "${srcs[@]}" -o "$bin.tmp"
  mv "$bin.tmp" "$bin"
fi
corpus="$out/dns_corpus"
mkdir -p "$corpus"
cp -n "$here/dns_seeds/"* "$corpus/" 2>/dev/null || true
cd "$out"
exec "$bin" -max_total_time="$seconds" -max_len=9000 -print_final_stats=1 "$@" "$corpus"
