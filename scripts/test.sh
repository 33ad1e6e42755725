#!/usr/bin/env bash
# Builds and runs every test: the packages, the interface's own tests and its build (which
# the program embeds), a debug build's integration tests (browser files and fuzz targets
# among them; the benchmarks compile there too), the unit tests under AddressSanitizer and
# UndefinedBehaviorSanitizer, and the release program (the one `make run` starts), whose
# start-up smoke test runs on that binary.
# Each stage's wall time and CPU time (user and system, of every process it ran) are printed
# at the end, also when a stage fails: on a machine with fewer cores the build stages take
# about their CPU time divided by the number of cores.
set -euo pipefail
cd "$(dirname "$0")/.."

JOBS="${JOBS:-$(nproc)}"
export CTEST_PARALLEL_LEVEL="${CTEST_PARALLEL_LEVEL:-$JOBS}"

stages=()
run_started=$SECONDS
# cpu_now: sets CPU_NOW to the whole CPU seconds (user and system) used so far by the
# processes this shell has waited for. The `times` builtin must run in this shell, not in a
# command substitution's subshell, which would count only its own children.
cpu_file="$(mktemp)"
failed_file="$(mktemp)"
resource_file="$(mktemp)"
cpu_now() {
  times >"$cpu_file"
  local user sys
  { read -r _ _; read -r user sys; } <"$cpu_file"
  CPU_NOW=$(($(whole_seconds "$user") + $(whole_seconds "$sys")))
}
whole_seconds() {  # "12m3.456s" -> 723
  local minutes="${1%%m*}" seconds="${1#*m}"
  seconds="${seconds%s}"
  echo $((10#$minutes * 60 + 10#${seconds%%[.,]*}))
}
cpu_now
run_cpu_started=$CPU_NOW
print_times() {
  echo "== stage times (wall and CPU seconds, ${JOBS} jobs)"
  local line
  for line in "${stages[@]}"; do printf '   %s\n' "$line"; done
  cpu_now
  printf '   %-28s %5ds %6ds\n' "total" "$((SECONDS - run_started))" "$((CPU_NOW - run_cpu_started))"
  rm -f "$cpu_file"
  # Last, so that a log read only by its end still names what failed.
  if [ -s "$failed_file" ]; then
    echo "== tests that failed"
    cat "$failed_file"
  fi
  rm -f "$failed_file" "$resource_file"
}
trap print_times EXIT

# stage <name> <command...>: runs one stage and records its wall time and outcome. A failed
# build ends the run (nothing after it could pass); a failed test run is remembered.
status=0
stage() {
  local name="$1"
  shift
  echo "== ${name}"
  local started=$SECONDS cpu_started outcome=ok
  cpu_now
  cpu_started=$CPU_NOW
  if ! "$@"; then outcome=FAILED; status=1; fi
  cpu_now
  stages+=("$(printf '%-28s %5ds %6ds  %s' "$name" "$((SECONDS - started))" \
    "$((CPU_NOW - cpu_started))" "$outcome")")
  [ "$outcome" = ok ]
}

# NORVESSA_DEBUG_INFO=lines (set by .ci/run): the debug build carries line tables only, enough
# for every backtrace and sanitizer report of a build that is removed after its tests.
configure_and_build() {
  local preset="$1"
  shift
  local lines=OFF
  if [ "${NORVESSA_DEBUG_INFO:-full}" = lines ]; then lines=ON; fi
  cmake --preset "$preset" -DNORVESSA_DEBUG_LINE_TABLES="$lines" >/dev/null &&
    cmake --build --preset "$preset" -j "$JOBS" "$@"
}

interface_tests() { (cd frontend && npm test --silent); }

# On a CI machine (NORVESSA_PRUNE_BUILDS=1, set by .ci/run) a build folder is removed once its
# tests have run, so the disk holds one build at a time; a developer's folders are kept.
prune_build() {
  if [ "${NORVESSA_PRUNE_BUILDS:-0}" = 1 ]; then
    echo "== removing build/$1 (its tests have run)"
    rm -rf "build/$1"
  fi
}

stage "dependencies" bash scripts/install-deps.sh || exit 1
# No source file includes a layer above its own (the order is written in the script).
stage "layer check" python3 scripts/check-layers.py || true
stage "interface build" bash scripts/build-frontend.sh || exit 1
stage "interface tests" interface_tests || true
# The unit tests run once, under the sanitizers below, which catch all that a plain debug run
# of them would: this debug build (the preset "integration", in build/integration) builds and
# runs the integration tests only.
stage "debug build" configure_and_build integration || exit 1
# The integration tests count cores in halves (kNvCore in cmake/Norvessa.cmake): ctest runs
# them with two jobs a core, a browser file (mostly waiting on the program, Chromium and Node)
# taking one. At most as many files run at once as there are cores (two at least), which the
# resource file below tells ctest: on two cores, two files and a test that keeps one core busy.
browsers=$((JOBS > 2 ? JOBS : 2))
printf '{"version":{"major":1,"minor":0},"local":[{"browsers":[{"id":"0","slots":%d}]}]}\n' \
  "$browsers" >"$resource_file"
# run_tests <preset> <jobs>: its tests, then the names of those that failed and why, kept for
# the end of the log (the build folder and its ctest log may be removed before then).
run_tests() {
  local rc=0
  ctest --preset "$1" -j "$2" --resource-spec-file "$resource_file" || rc=$?
  if [ "$rc" -ne 0 ]; then python3 scripts/failed-tests.py "build/$1" "$1" >>"$failed_file"; fi
  return "$rc"
}

stage "debug tests" run_tests integration $((2 * JOBS)) || true
prune_build integration
stage "asan build (unit tests)" configure_and_build asan || exit 1
stage "asan tests" run_tests asan "$JOBS" || true
prune_build asan
# The program alone: the benchmarks compile in the debug build, beside the test libraries they
# share with the integration tests, which this build would compile again for them alone.
stage "release build" configure_and_build release --target norvessa || exit 1
# The start-up smoke test on the optimised binary: a release-only fault (an optimiser
# warning, an ordering that only -O3 exposes) must fail the run. Exit 77 means it could not
# make its namespaces here and skipped.
release_smoke() {
  local rc=0
  tests/smoke/startup_smoke.sh build/release/main/norvessa || rc=$?
  if [ "$rc" -eq 77 ]; then echo "release smoke test skipped"; return 0; fi
  return "$rc"
}
stage "release smoke" release_smoke || true
exit "$status"
