#!/usr/bin/env bash
# Builds a fuzz target with clang (libFuzzer, ASan, UBSan) and runs it for a while over
# its committed seed corpus. The seeds are copied first, so new inputs land in the build
# folder, never in the source tree. Exits 77 (CTest: skipped) without clang.
#   run_fuzz.sh <build dir> [seconds] [target] [extra libFuzzer flags...]
# Targets: dns_decode (the default), multipart, xlsx_read, http_query, jwt_parse, bridge_call,
# batch_request.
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
# Code that uses the program's error type needs the stand-in <expected> of compat/.
compat=()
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
  http_query)
    srcs=("$here/http_query_fuzz.cpp" "$root/backend/core/http/http.cpp"
          "$root/backend/core/http/query.cpp")
    deps=("$root/backend/core/http/http.h" "$root/backend/core/http/query.h")
    seeds="$here/http_query_seeds"
    compat=(-I "$here/compat")
    libs=(-lfmt)
    max_len=4096
    ;;
  jwt_parse)
    srcs=("$here/jwt_parse_fuzz.cpp" "$root/backend/core/jwt/codec.cpp"
          "$root/backend/core/security/base64.cpp")
    deps=("$root/backend/core/jwt/codec.h" "$root/backend/core/security/base64.h")
    seeds="$here/jwt_seeds"
    compat=(-I "$here/compat")
    libs=(-lcrypto -lfmt)
    max_len=4096
    ;;
  bridge_call)
    srcs=("$here/bridge_call_fuzz.cpp" "$root/backend/bridge/protocol.cpp"
          "$root/backend/core/base/error.cpp")
    deps=("$root/backend/bridge/protocol.h" "$root/backend/core/base/error.h")
    seeds="$here/bridge_call_seeds"
    compat=(-I "$here/compat")
    libs=(-lfmt)
    max_len=16384
    ;;
  batch_request)
    srcs=("$here/batch_request_fuzz.cpp" "$root/backend/modules/sync/wire/batch.cpp"
          "$root/backend/core/helpers/timestamps.cpp" "$root/backend/core/helpers/quote.cpp"
          "$root/backend/core/base/error.cpp" "$root/backend/core/base/clock.cpp")
    deps=("$root/backend/modules/sync/wire/batch.h" "$root/backend/modules/sync/wire/kinds.h"
          "$root/backend/core/helpers/timestamps.h")
    seeds="$here/batch_request_seeds"
    compat=(-I "$here/compat")
    libs=(-lfmt -lutf8proc)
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
if [ ! -x "$bin" ] || [ -n "$(find "${srcs[@]}" "${deps[@]}" "$here/compat" -newer "$bin")" ]; then
  clang++ -std=c++2b -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    "${compat[@]}" -I "$root/backend" "${srcs[@]}" "${libs[@]}" -o "$bin.tmp"
  mv "$bin.tmp" "$bin"
fi
corpus="$out/${target%_decode}_corpus"
mkdir -p "$corpus"
cp -n "$seeds/"* "$corpus/" 2>/dev/null || true
cd "$out"
exec "$bin" -max_total_time="$seconds" -max_len="$max_len" -print_final_stats=1 "$@" "$corpus"
