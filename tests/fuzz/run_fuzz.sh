#!/usr/bin/env bash
# Builds a fuzz target with clang (libFuzzer, ASan, UBSan) and runs it for a while over
# its committed seed corpus. The seeds are copied first, so new inputs land in the build
# folder, never in the source tree. Exits 77 (CTest: skipped) without clang.
#   run_fuzz.sh <build dir> [seconds] [target] [extra libFuzzer flags...]
# NORVESSA_FUZZ_SECONDS, when set, takes the place of the seconds given.
# Targets: dns_decode (the default), multipart, xlsx_read, http_query, jwt_parse, bridge_call,
# batch_request, batch_answer, json_body, backup_state, log_lines, pairing,
# startup_files, xlsx_parts, import_rows, live_channel, conflict_snapshot.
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
case "$target" in
  dns_decode)
    srcs=("$here/dns_decode_fuzz.cpp" "$root/backend/modules/network/mdns/dns_wire.cpp")
    seeds="$here/dns_seeds"
    max_len=9000
    ;;
  multipart)
    srcs=("$here/multipart_fuzz.cpp" "$root/backend/core/http/multipart.cpp")
    seeds="$here/multipart_seeds"
    max_len=16384
    ;;
  xlsx_read)
    srcs=("$here/xlsx_read_fuzz.cpp" "$root/backend/core/xlsx/reader.cpp"
          "$root/backend/core/xlsx/number_format.cpp")
    seeds="$here/xlsx_seeds"
    libs=(-lzip -lpugixml)
    max_len=65536
    ;;
  xlsx_parts)
    srcs=("$here/xlsx_parts_fuzz.cpp" "$root/backend/core/xlsx/reader.cpp"
          "$root/backend/core/xlsx/number_format.cpp")
    seeds="$here/xlsx_parts_seeds"
    libs=(-lzip -lpugixml -lz)
    max_len=65536
    ;;
  http_query)
    srcs=("$here/http_query_fuzz.cpp" "$root/backend/core/http/http.cpp"
          "$root/backend/core/http/query.cpp")
    seeds="$here/http_query_seeds"
    libs=(-lfmt)
    max_len=4096
    ;;
  jwt_parse)
    srcs=("$here/jwt_parse_fuzz.cpp" "$root/backend/core/jwt/codec.cpp"
          "$root/backend/core/security/base64.cpp")
    seeds="$here/jwt_seeds"
    libs=(-lcrypto -lfmt)
    max_len=4096
    ;;
  bridge_call)
    srcs=("$here/bridge_call_fuzz.cpp" "$root/backend/bridge/protocol.cpp"
          "$root/backend/bridge/dispatcher.cpp" "$root/backend/bridge/worker_pool.cpp"
          "$root/backend/bridge/typescript.cpp" "$root/backend/core/base/log.cpp"
          "$root/backend/core/base/error.cpp")
    seeds="$here/bridge_call_seeds"
    libs=(-lfmt)
    max_len=16384
    ;;
  batch_request|batch_answer)
    srcs=("$here/${target}_fuzz.cpp" "$root/backend/modules/sync/wire/batch.cpp"
          "$root/backend/modules/sync/wire/decoders.cpp"
          "$root/backend/modules/sync/wire/sync_deletions.cpp" "$root/backend/modules/sync/wire/json_value.cpp"
          "$root/backend/core/helpers/timestamps.cpp" "$root/backend/core/helpers/quote.cpp"
          "$root/backend/core/base/error.cpp" "$root/backend/core/base/clock.cpp")
    seeds="$here/${target}_seeds"
    libs=(-lfmt -lutf8proc)
    max_len=65536
    ;;
  json_body)
    srcs=("$here/json_body_fuzz.cpp" "$root/backend/core/validator/validator.cpp"
          "$root/backend/core/validator/text_bounds.cpp" "$root/backend/core/text/utf8.cpp"
          "$root/backend/core/base/log.cpp" "$root/backend/core/base/error.cpp"
          "$root/backend/core/helpers/placeholders.cpp" "$root"/backend/routes/*/validations.cpp)
    seeds="$here/json_body_seeds"
    libs=(-lfmt -lutf8proc)
    max_len=8192
    ;;
  backup_state)
    srcs=("$here/backup_state_fuzz.cpp" "$root/backend/modules/backup/transferable_state.cpp"
          "$root/backend/core/helpers/timestamps.cpp" "$root/backend/core/helpers/quote.cpp"
          "$root/backend/core/base/files.cpp" "$root/backend/core/base/random.cpp"
          "$root/backend/core/base/clock.cpp" "$root/backend/core/base/error.cpp")
    seeds="$here/backup_state_seeds"
    libs=(-lfmt -lcrypto -lutf8proc)
    max_len=4096
    ;;
  log_lines)
    srcs=("$here/log_lines_fuzz.cpp" "$root/backend/modules/logviewer/entries.cpp"
          "$root/backend/core/base/json_escape.cpp" "$root/backend/core/base/time_text.cpp"
          "$root/backend/core/base/error.cpp" "$root/backend/core/text/utf8.cpp")
    seeds="$here/log_lines_seeds"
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
    seeds="$here/pairing_seeds"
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
    seeds="$here/startup_files_seeds"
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
    seeds="$here/import_rows_seeds"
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
    seeds="$here/live_channel_seeds"
    libs=(-lfmt -lssl -lcrypto -lz -lutf8proc)
    max_len=8192
    ;;
  conflict_snapshot)
    srcs=("$here/conflict_snapshot_fuzz.cpp" "$root/backend/modules/sync/kinds/patients.cpp"
          "$root/backend/modules/sync/kinds/appointments.cpp"
          "$root/backend/modules/sync/kinds/consultations.cpp"
          "$root/backend/modules/sync/kinds/payments.cpp"
          "$root/backend/modules/sync/kinds/payment_transactions.cpp"
          "$root/backend/modules/sync/conflicts.cpp" "$root/backend/modules/sync/wire/batch.cpp"
          "$root/backend/modules/sync/wire/decoders.cpp"
          "$root/backend/modules/sync/wire/sync_deletions.cpp"
          "$root/backend/modules/sync/wire/json_value.cpp"
          "$root/backend/core/database/models/sync_kinds/patients.cpp"
          "$root/backend/core/database/models/sync_kinds/appointments.cpp"
          "$root/backend/core/database/models/sync_kinds/consultations.cpp"
          "$root/backend/core/database/models/sync_kinds/payments.cpp"
          "$root/backend/core/database/models/sync_kinds/payment_transactions.cpp"
          "$root/backend/core/database/models/sync_conflict_flags.cpp"
          "$root/backend/core/database/models/sync_conflicts.cpp"
          "$root/backend/core/database/sqlite.cpp" "$root/backend/core/database/pool.cpp"
          "$root/backend/core/database/statement_cache.cpp"
          "$root/backend/core/database/functions.cpp" "$root/backend/core/database/damage.cpp"
          "$root/backend/core/helpers/ids.cpp" "$root/backend/core/helpers/timestamps.cpp"
          "$root/backend/core/base/link_id.cpp"
          "$root/backend/core/helpers/quote.cpp" "$root/backend/core/text/fold.cpp"
          "$root/backend/core/text/utf8.cpp" "$root/backend/core/base/files.cpp"
          "$root/backend/core/base/random.cpp" "$root/backend/core/base/log.cpp"
          "$root/backend/core/base/error.cpp" "$root/backend/core/base/clock.cpp")
    seeds="$here/conflict_snapshot_seeds"
    libs=(-lfmt -lsqlite3 -lcrypto -lutf8proc)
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
# Objects are shared by every target built into this folder, each kept while neither its
# source nor a header it read has changed (clang's dependency lists), so a target's first
# build compiles only what no other target has, and a change compiles only what it touches.
# One set of flags for every target, so that every target shares the objects of a source.
# Code that uses the program's error type needs the stand-in <expected> of compat/; the
# build's cloud settings are empty.
flags=(-std=c++2b -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined
       -I "$here/compat" -I "$root" -I "$root/backend"
       -DNORVESSA_CLOUD_ENDPOINT='""' -DNORVESSA_CLOUD_PUBLIC_KEY='""')
objs="$out/objects"
mkdir -p "$objs"
key="$(printf '%s\n' "${flags[@]}" | sha1sum | cut -c1-12)"
stale=()
want=()
for src in "${srcs[@]}"; do
  obj="$objs/$(printf '%s' "${src#"$root"/}" | tr '/' '_' | sed 's/\.cpp$//')-$key.o"
  want+=("$obj")
  if [ -f "$obj" ] && [ -f "$obj.d" ]; then
    read -r -a inputs <<< "$(sed -e 's/^[^:]*://' -e 's/\\$//' "$obj.d" | tr '\n' ' ')"
    if [ -z "$(find "${inputs[@]}" -newer "$obj" 2>/dev/null | head -n 1)" ]; then continue; fi
  fi
  stale+=("$src" "$obj")
done
if [ "${#stale[@]}" -gt 0 ]; then
  # Two compilers at a time: the JSON body target's sources take minutes one after another.
  printf '%s\0' "${stale[@]}" |
    xargs -0 -n2 -P2 bash -c 'n=$#; clang++ "${@:1:n-2}" -MMD -MF "${@:n:1}.d" -c "${@:n-1:1}" -o "${@:n:1}.tmp" && mv "${@:n:1}.tmp" "${@:n:1}"' _ \
      "${flags[@]}"
fi
if [ ! -x "$bin" ] || [ -n "$(find "${want[@]}" -newer "$bin" | head -n 1)" ]; then
  clang++ "${flags[@]}" "${want[@]}" "${libs[@]}" -o "$bin.tmp"
  mv "$bin.tmp" "$bin"
fi
corpus="$out/${target%_decode}_corpus"
mkdir -p "$corpus"
cp -n "$seeds/"* "$corpus/" 2>/dev/null || true
cd "$out"
exec "$bin" -max_total_time="$seconds" -max_len="$max_len" -print_final_stats=1 "$@" "$corpus"
