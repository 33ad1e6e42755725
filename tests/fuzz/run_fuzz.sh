#!/usr/bin/env bash
# Builds a fuzz target with clang (libFuzzer, ASan, UBSan) and runs it for a while over
# its committed seed corpus. The seeds are copied first, so new inputs land in the build
# folder, never in the source tree. Exits 77 (CTest: skipped) without clang.
#   run_fuzz.sh <build dir> [seconds] [target] [extra libFuzzer flags...]
# NORVESSA_FUZZ_SECONDS, when set, takes the place of the seconds given.
# Targets: dns_decode (the default), multipart, xlsx_read, http_query, jwt_parse, bridge_call,
# batch_request, batch_answer, json_body, backup_state, log_lines, pairing,
# startup_files, xlsx_parts, import_rows, live_channel.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
out="${1:?build dir}"
mkdir -p "$out"
out="$(cd "$out" && pwd)"
seconds="${2:-10}"
# A longer run than the test suite's, e.g. NORVESSA_FUZZ_SECONDS=600.
if [ -n "${NORVESSA_FUZZ_SECONDS:-}" ]; then seconds="$NORVESSA_FUZZ_SECONDS"; fi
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
    deps=("$root/backend/core/xlsx/reader.h" "$root/backend/core/xlsx/number_format.h"
          "$here/workbook_checks.h")
    seeds="$here/xlsx_seeds"
    compat=(-I "$root")
    libs=(-lzip -lpugixml)
    max_len=65536
    ;;
  xlsx_parts)
    srcs=("$here/xlsx_parts_fuzz.cpp" "$root/backend/core/xlsx/reader.cpp"
          "$root/backend/core/xlsx/number_format.cpp")
    deps=("$root/backend/core/xlsx/reader.h" "$root/backend/core/xlsx/number_format.h"
          "$here/workbook_checks.h" "$here/stored_zip.h")
    seeds="$here/xlsx_parts_seeds"
    compat=(-I "$root")
    libs=(-lzip -lpugixml -lz)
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
          "$root/backend/bridge/dispatcher.cpp" "$root/backend/bridge/worker_pool.cpp"
          "$root/backend/bridge/typescript.cpp" "$root/backend/core/base/log.cpp"
          "$root/backend/core/base/error.cpp")
    deps=("$root/backend/bridge/protocol.h" "$root/backend/bridge/dispatcher.h"
          "$root/backend/bridge/worker_pool.h" "$root/backend/core/base/error.h")
    seeds="$here/bridge_call_seeds"
    compat=(-I "$here/compat")
    libs=(-lfmt)
    max_len=16384
    ;;
  batch_request|batch_answer)
    srcs=("$here/${target}_fuzz.cpp" "$root/backend/modules/sync/wire/batch.cpp"
          "$root/backend/core/helpers/timestamps.cpp" "$root/backend/core/helpers/quote.cpp"
          "$root/backend/core/base/error.cpp" "$root/backend/core/base/clock.cpp")
    deps=("$root/backend/modules/sync/wire/batch.h" "$root/backend/modules/sync/wire/kinds.h"
          "$root/backend/core/helpers/timestamps.h")
    seeds="$here/${target}_seeds"
    compat=(-I "$here/compat")
    libs=(-lfmt -lutf8proc)
    max_len=65536
    ;;
  json_body)
    srcs=("$here/json_body_fuzz.cpp" "$root/backend/core/validator/validator.cpp"
          "$root/backend/core/validator/text_bounds.cpp" "$root/backend/core/text/utf8.cpp"
          "$root/backend/core/base/log.cpp" "$root/backend/core/base/error.cpp"
          "$root/backend/core/helpers/placeholders.cpp" "$root"/backend/routes/*/validations.cpp)
    deps=("$root/backend/core/base/json_record.h" "$root/backend/core/helpers/body_map.h"
          "$root/backend/core/validator/validator.h" "$root"/backend/routes/*/types.h
          "$root"/backend/routes/*/validations.h "$root/backend/routes/employees/staff/types.h"
          "$root/backend/routes/print_settings/print_settings.h")
    seeds="$here/json_body_seeds"
    compat=(-I "$here/compat")
    libs=(-lfmt -lutf8proc)
    max_len=8192
    ;;
  backup_state)
    srcs=("$here/backup_state_fuzz.cpp" "$root/backend/modules/backup/transferable_state.cpp"
          "$root/backend/core/helpers/timestamps.cpp" "$root/backend/core/helpers/quote.cpp"
          "$root/backend/core/base/files.cpp" "$root/backend/core/base/random.cpp"
          "$root/backend/core/base/clock.cpp" "$root/backend/core/base/error.cpp")
    deps=("$root/backend/modules/backup/transferable_state.h"
          "$root/backend/core/helpers/timestamps.h" "$root/backend/core/base/json_record.h")
    seeds="$here/backup_state_seeds"
    compat=(-I "$here/compat")
    libs=(-lfmt -lcrypto -lutf8proc)
    max_len=4096
    ;;
  log_lines)
    srcs=("$here/log_lines_fuzz.cpp" "$root/backend/modules/logviewer/entries.cpp"
          "$root/backend/core/base/json_escape.cpp" "$root/backend/core/base/time_text.cpp"
          "$root/backend/core/base/error.cpp" "$root/backend/core/text/utf8.cpp")
    deps=("$root/backend/modules/logviewer/logviewer.h" "$root/backend/core/base/json_escape.h"
          "$root/backend/core/base/time_text.h" "$root/backend/core/text/utf8.h")
    seeds="$here/log_lines_seeds"
    compat=(-I "$here/compat")
    libs=(-lfmt -lz -lutf8proc)
    max_len=16384
    ;;
  pairing)
    srcs=("$here/pairing_fuzz.cpp" "$root/backend/modules/server/handshake_request.cpp"
          "$root/backend/modules/deviceauth/manager.cpp"
          "$root/backend/modules/deviceauth/jwt_manager.cpp"
          "$root/backend/modules/deviceauth/crypto.cpp"
          "$root/backend/modules/deviceauth/build_settings.cpp"
          "$root/backend/modules/storage/storage.cpp" "$root/backend/modules/storage/credentials.cpp"
          "$root/backend/modules/system/machine_id.cpp" "$root/backend/core/protect/protect.cpp"
          "$root/backend/core/jwt/codec.cpp" "$root/backend/core/security/security.cpp"
          "$root/backend/core/security/base64.cpp" "$root/backend/core/base/files.cpp"
          "$root/backend/core/base/random.cpp" "$root/backend/core/base/clock.cpp"
          "$root/backend/core/base/log.cpp" "$root/backend/core/base/error.cpp")
    deps=("$root/backend/modules/server/handshake_request.h"
          "$root/backend/modules/deviceauth/manager.h" "$root/backend/modules/deviceauth/crypto.h"
          "$root/backend/modules/storage/storage.h" "$root/backend/core/security/security.h")
    seeds="$here/pairing_seeds"
    compat=(-I "$here/compat" -DNORVESSA_CLOUD_ENDPOINT='""' -DNORVESSA_CLOUD_PUBLIC_KEY='""')
    libs=(-lfmt -lcrypto -lutf8proc -largon2)
    max_len=4096
    ;;
  startup_files)
    srcs=("$here/startup_files_fuzz.cpp" "$root/backend/modules/storage/storage.cpp"
          "$root/backend/modules/deviceauth/cert_pins.cpp"
          "$root/backend/modules/httpclient/client.cpp" "$root/backend/modules/httpclient/url.cpp"
          "$root/backend/core/protect/protect.cpp" "$root/backend/core/security/security.cpp"
          "$root/backend/core/security/base64.cpp" "$root/backend/core/helpers/quote.cpp"
          "$root/backend/core/base/files.cpp" "$root/backend/core/base/random.cpp"
          "$root/backend/core/base/log.cpp" "$root/backend/core/base/error.cpp")
    deps=("$root/backend/modules/storage/storage.h" "$root/backend/modules/deviceauth/cert_pins.h"
          "$root/backend/core/protect/protect.h" "$root/backend/core/base/files.h")
    seeds="$here/startup_files_seeds"
    compat=(-I "$here/compat")
    libs=(-lfmt -lcrypto -lssl -lcurl -lutf8proc -largon2)
    max_len=8192
    ;;
  import_rows)
    srcs=("$here/import_rows_fuzz.cpp" "$root/backend/routes/imports/workbook.cpp"
          "$root/backend/routes/imports/strings.cpp" "$root/backend/core/xlsx/reader.cpp"
          "$root/backend/core/xlsx/number_format.cpp" "$root/backend/core/xlsx/writer.cpp"
          "$root/backend/core/helpers/quote.cpp" "$root/backend/core/helpers/validate_uuid.cpp"
          "$root/backend/core/validator/validator.cpp"
          "$root/backend/core/validator/text_bounds.cpp" "$root/backend/core/text/utf8.cpp"
          "$root/backend/core/helpers/placeholders.cpp" "$root/backend/core/base/files.cpp"
          "$root/backend/core/base/random.cpp" "$root/backend/core/base/log.cpp"
          "$root/backend/core/base/error.cpp")
    deps=("$root/backend/routes/imports/services.h" "$root/backend/routes/imports/strings.h"
          "$root/backend/routes/imports/types.h" "$root/backend/core/xlsx/reader.h"
          "$here/stored_zip.h")
    seeds="$here/import_rows_seeds"
    compat=(-I "$here/compat" -I "$root")
    libs=(-lfmt -lutf8proc -lzip -lpugixml -lz -lxlsxwriter -lcrypto)
    max_len=16384
    ;;
  live_channel)
    srcs=("$here/live_channel_fuzz.cpp" "$root/backend/modules/wsclient/ws_client.cpp"
          "$root/backend/modules/crashreport/task_runner.cpp"
          "$root/backend/modules/logger/logger.cpp" "$root/backend/modules/logger/bridge.cpp"
          "$root/backend/modules/logger/rotating_file.cpp" "$root/backend/bridge/events.cpp"
          "$root/backend/bridge/protocol.cpp" "$root/backend/core/security/base64.cpp"
          "$root/backend/core/base/time_text.cpp" "$root/backend/core/base/paths.cpp"
          "$root/backend/core/base/files.cpp" "$root/backend/core/base/random.cpp"
          "$root/backend/core/base/log.cpp" "$root/backend/core/base/error.cpp"
          "$root/backend/core/base/clock.cpp")
    deps=("$root/backend/modules/wsclient/ws_client.h"
          "$root/backend/modules/wsclient/bridge_events.h" "$root/backend/bridge/events.h"
          "$root/backend/bridge/protocol.h")
    seeds="$here/live_channel_seeds"
    compat=(-I "$here/compat")
    libs=(-lfmt -lssl -lcrypto -lz -lutf8proc)
    max_len=8192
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
  # One object per source, two compilers at a time: the JSON body target's sources take
  # minutes to compile one after the other.
  objs="$out/${target}_objs"
  rm -rf "$objs"
  mkdir -p "$objs"
  flags=(-std=c++2b -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined)
  for i in "${!srcs[@]}"; do printf '%s\0%s\0' "${srcs[$i]}" "$objs/$i.o"; done |
    xargs -0 -n2 -P2 bash -c 'n=$#; exec clang++ "${@:1:n-2}" -c "${@:n-1:1}" -o "${@:n:1}"' _ \
      "${flags[@]}" "${compat[@]}" -I "$root/backend"
  clang++ "${flags[@]}" "$objs"/*.o "${libs[@]}" -o "$bin.tmp"
  mv "$bin.tmp" "$bin"
fi
corpus="$out/${target%_decode}_corpus"
mkdir -p "$corpus"
cp -n "$seeds/"* "$corpus/" 2>/dev/null || true
cd "$out"
exec "$bin" -max_total_time="$seconds" -max_len="$max_len" -print_final_stats=1 "$@" "$corpus"
