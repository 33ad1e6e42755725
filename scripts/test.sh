#!/usr/bin/env bash
# Builds and runs every test: the interface's own tests and its build (which the program
# embeds), the debug build's unit and integration tests, then the unit tests again under
# AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."

JOBS="${JOBS:-$(nproc)}"
export CTEST_PARALLEL_LEVEL="${CTEST_PARALLEL_LEVEL:-$JOBS}"

status=0
echo "== interface: build and tests"
bash scripts/build-frontend.sh
if ! (cd frontend && npm test --silent); then
  status=1
fi

for preset in debug asan; do
  echo "== ${preset}: configure and build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$JOBS"
  echo "== ${preset}: tests"
  if ! ctest --preset "$preset" -j "$JOBS"; then
    status=1
  fi
done
exit "$status"
