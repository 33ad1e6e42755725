#!/usr/bin/env bash
# Builds a fuzz target with clang (libFuzzer, ASan, UBSan) and runs it for a while over
# its committed seed corpus. The seeds are copied first, so new inputs land in the build
# folder, never in the source tree. Exits 77 (CTest: skipped) without clang.
#   run_fuzz.sh <build dir> [seconds] [target] [extra libFuzzer flags...]
# Targets: dns_decode (the default), multipart, xlsx_read.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
out="${1:?build dir}"
mkdir -p "$out"
out="$(cd "$out" && pwd)"
seconds="${2:-10}"
shift $(( $# >= 2 ? 2 : 1 ))
target=dns_decode
if [ $# -gt 0 ] && [ "${1#-}" = "$1" ]; then
  target="$1"
  shift
fi

libs=()
case "$target" in
  dns_decode)
    srcs=("$here/dns_decode_fuzz.cpp" "$root/backend/modules/network/mdns/dns_wire.cpp")
    deps=("$root/backend/modules/network/mdns/dns_wire.h")
    seeds="$here/dns_seeds"
    max_len=9000
    ;;
  multipart)
    srcs=("$here/multipart_fuzz.cpp" "$root/backend/core/http/multipart.cpp")
    deps=("$root/backend/core/http/multipart.h")
    seeds="$here/multipart_seeds"
    max_len=16384
    ;;
  xlsx_read)
    srcs=("$here/xlsx_read_fuzz.cpp" "$root/backend/core/xlsx/reader.cpp"
          "$root/backend/core/xlsx/number_format.cpp")
    deps=("$root/backend/core/xlsx/reader.h" "$root/backend/core/xlsx/number_format.h")
    seeds="$here/xlsx_seeds"
    libs=(-lzip -lpugixml)
    max_len=65536
    ;;
  *)
    echo "unknown fuzz target: $target" >&2
    exit 2
    ;;
esac

if ! command -v clang++ >/dev/null 2>&1; then
  echo "SKIP: clang++ is not installed (scripts/install-deps.sh installs it)"
  exit 77
fi
bin="$out/${target}_fuzz"
if [ ! -x "$bin" ] || [ -n "$(find "${srcs[@]}" "${deps[@]}" -newer "$bin")" ]; then
  clang++ -std=c++2b -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -I "$root/backend" "${srcs[@]}" "${libs[@]}" -o "$bin.tmp"
  mv "$bin.tmp" "$bin"
fi
corpus="$out/${target%_decode}_corpus"
mkdir -p "$corpus"
cp -n "$seeds/"* "$corpus/" 2>/dev/null || true
cd "$out"
exec "$bin" -max_total_time="$seconds" -max_len="$max_len" -print_final_stats=1 "$@" "$corpus"
