#!/usr/bin/env bash
# Builds a fuzz target with clang (libFuzzer, ASan, UBSan) and runs it for a while over
# its committed seed corpus. The seeds are copied first, so new inputs land in the build
# folder, never in the source tree. Exits 77 (CTest: skipped) without clang.
#   run_fuzz.sh <build dir> [seconds] [target] [extra libFuzzer flags...]
#   run_fuzz.sh <build dir> --build-all   (builds every target, each shared source once)
#   run_fuzz.sh --targets                 (lists the targets, one a line)
# NORVESSA_FUZZ_SECONDS, when set, takes the place of the seconds given.
# NORVESSA_FUZZ_JOBS: how many compilers run at once (2 by default).
# NORVESSA_FUZZ_PCH_HEADERS: headers to precompile for every object (CTest sets it).
# The targets are listed in all_targets below; dns_decode is the default.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
all_targets=(dns_decode multipart xlsx_read http_query jwt_parse bridge_call batch_request
             batch_answer json_body backup_state log_lines pairing startup_files xlsx_parts
             import_rows live_channel conflict_snapshot)
if [ "${1:-}" = --targets ]; then
  printf '%s\n' "${all_targets[@]}"
  exit 0
fi
out="${1:?build dir}"
mkdir -p "$out"
out="$(cd "$out" && pwd)"
build_all=0
if [ "${2:-}" = --build-all ]; then
  build_all=1
  shift 2
else
  seconds="${2:-10}"
  # A longer run than the test suite's, e.g. NORVESSA_FUZZ_SECONDS=600.
  if [ -n "${NORVESSA_FUZZ_SECONDS:-}" ]; then seconds="$NORVESSA_FUZZ_SECONDS"; fi
  shift $(( $# >= 2 ? 2 : 1 ))
fi
target=dns_decode
if [ $# -gt 0 ] && [ "${1#-}" = "$1" ]; then
  target="$1"
  shift
fi

# describe <target>: sets srcs, seeds, libs and max_len for it.
describe() {
  libs=()
  case "$1" in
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
      srcs=("$here/${1}_fuzz.cpp" "$root/backend/modules/sync/wire/batch.cpp"
            "$root/backend/modules/sync/wire/decoders.cpp"
            "$root/backend/modules/sync/wire/sync_deletions.cpp" "$root/backend/modules/sync/wire/json_value.cpp"
            "$root/backend/core/helpers/timestamps.cpp" "$root/backend/core/helpers/quote.cpp"
            "$root/backend/core/base/error.cpp" "$root/backend/core/base/clock.cpp")
      seeds="$here/${1}_seeds"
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
      echo "unknown fuzz target: $1" >&2
      exit 2
      ;;
  esac
}

# The clang the sanitizer build uses, with its libFuzzer. (Clang 14 could not compile
# libstdc++ 12's <expected>, which the program's error type is.)
cxx=clang++-19
if ! command -v "$cxx" >/dev/null 2>&1; then
  echo "SKIP: $cxx is not installed (scripts/install-deps.sh installs it)"
  exit 77
fi
# Objects are shared by every target built into this folder, each kept while neither its
# source nor a header it read has changed (clang's dependency lists), so a target's first
# build compiles only what no other target has, and a change compiles only what it touches.
# One set of flags for every target, so that every target shares the objects of a source.
# The build's cloud settings are empty. Line tables are all a report's stack needs.
flags=(-std=c++23 -gline-tables-only -O1 -fsanitize=fuzzer,address,undefined
       -fno-sanitize-recover=undefined -I "$root" -I "$root/backend"
       -DNORVESSA_CLOUD_ENDPOINT='""' -DNORVESSA_CLOUD_PUBLIC_KEY='""')
objs="$out/objects"
mkdir -p "$objs"
# NORVESSA_FUZZ_PCH_HEADERS (the build's list of heavy shared headers, which CTest hands the
# fuzz tests): they are parsed once, into a precompiled header every object starts from. Most
# of a light object's time went to parsing them, and about a seventh of the whole build.
read -r -a pch_headers <<< "${NORVESSA_FUZZ_PCH_HEADERS:-}"
pch_flags=()
key="$(printf '%s\n' "$cxx" "${flags[@]}" "${pch_headers[@]}" | sha1sum | cut -c1-12)"

object_of() {
  printf '%s/%s-%s.o' "$objs" "$(printf '%s' "${1#"$root"/}" | tr '/' '_' | sed 's/\.cpp$//')" "$key"
}

# fresh <object>: it exists and nothing it was compiled from has changed since.
fresh() {
  [ -f "$1" ] && [ -f "$1.d" ] || return 1
  local inputs
  read -r -a inputs <<< "$(sed -e 's/^[^:]*://' -e 's/\\$//' "$1.d" | tr '\n' ' ')"
  [ -z "$(find "${inputs[@]}" -newer "$1" 2>/dev/null | head -n 1)" ]
}

if [ "${#pch_headers[@]}" -gt 0 ]; then
  header="$objs/shared-$key.h"
  pch="$header.pch"
  # Its dependency list names the system headers too (-MD): a package update changes them, and
  # clang refuses a precompiled header older than a file it was made from.
  if ! fresh "$pch"; then
    part="$(mktemp "$objs/shared-XXXXXX")"
    printf '#include %s\n' "${pch_headers[@]}" >"$part"
    cmp -s "$part" "$header" || mv "$part" "$header"
    "$cxx" "${flags[@]}" -x c++-header -MD -MF "$part.d" "$header" -o "$part.pch"
    mv "$part.d" "$pch.d"
    mv "$part.pch" "$pch"
    rm -f "$part"
  fi
  pch_flags=(-include-pch "$pch")
fi

# compile <source>...: compiles each source that is not fresh, once however often it is named.
compile() {
  local -A seen=()
  local stale=() src obj
  for src in "$@"; do
    obj="$(object_of "$src")"
    [ -z "${seen[$obj]:-}" ] || continue
    seen[$obj]=1
    fresh "$obj" || stale+=("$src" "$obj")
  done
  [ "${#stale[@]}" -gt 0 ] || return 0
  # Two compilers at a time by default: the JSON body target's sources take minutes one
  # after another.
  printf '%s\0' "${stale[@]}" |
    xargs -0 -n2 -P"${NORVESSA_FUZZ_JOBS:-2}" bash -c 'n=$#; "$0" "${@:1:n-2}" -MMD -MF "${@:n:1}.d" -c "${@:n-1:1}" -o "${@:n:1}.tmp" && mv "${@:n:1}.tmp" "${@:n:1}"' "$cxx" \
      "${flags[@]}" "${pch_flags[@]}"
}

# link <target>: links it from its objects unless its binary is newer than all of them
# (describe has set srcs and libs).
link() {
  local bin="$out/${1}_fuzz" want=() src
  for src in "${srcs[@]}"; do want+=("$(object_of "$src")"); done
  if [ ! -x "$bin" ] || [ -n "$(find "${want[@]}" -newer "$bin" | head -n 1)" ]; then
    "$cxx" "${flags[@]}" "${want[@]}" "${libs[@]}" -o "$bin.tmp"
    mv "$bin.tmp" "$bin"
  fi
}

if [ "$build_all" = 1 ]; then
  # The union of every target's sources first, so that a source several targets share is
  # compiled once even when the targets' tests later start side by side.
  every=()
  for t in "${all_targets[@]}"; do
    describe "$t"
    every+=("${srcs[@]}")
  done
  compile "${every[@]}"
  for t in "${all_targets[@]}"; do
    describe "$t"
    link "$t"
  done
  exit 0
fi

describe "$target"
compile "${srcs[@]}"
link "$target"
corpus="$out/${target%_decode}_corpus"
mkdir -p "$corpus"
cp -n "$seeds/"* "$corpus/" 2>/dev/null || true
cd "$out"
exec "$out/${target}_fuzz" -max_total_time="$seconds" -max_len="$max_len" -print_final_stats=1 "$@" "$corpus"
