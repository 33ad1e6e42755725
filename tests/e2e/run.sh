#!/usr/bin/env bash
# Runs browser tests against the real program: installs the test project's npm packages
# (while the registry is still reachable), then runs the tests inside new network and
# mount namespaces, so the program's fixed single-instance port, its lock file in /tmp
# and the browser's traffic stay private to this run.
#
# Usage: run.sh <program> [test files...]   (default: every *.test.mjs beside this script)
# NORVESSA_E2E_ARTEFACTS names the folder for screenshots (default: e2e-artefacts in the
# folder it is started from).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
export NORVESSA_E2E_ARTEFACTS="${NORVESSA_E2E_ARTEFACTS:-$PWD/e2e-artefacts}"
program="$(realpath "$1")"
shift

if [ -z "${NV_IN_NAMESPACE:-}" ]; then
  for tool in node npm /usr/bin/chromium; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
  done
  major="$(node -p 'process.versions.node.split(".")[0]')"
  [ "$major" -ge 18 ] || { echo "SKIP: node $(node --version) is older than 18"; exit 77; }
  if ! unshare -n -m true 2>/dev/null; then
    echo "SKIP: cannot create network and mount namespaces here"
    exit 77
  fi

  # npm ci replaces node_modules whole, so it runs only when the lock file changed, and
  # under a lock, so that runs in parallel never see a half-installed folder.
  (
    flock 9
    stamp="$here/node_modules/.installed-package-lock.json"
    if ! cmp -s "$here/package-lock.json" "$stamp"; then
      (cd "$here" && npm ci --no-audit --no-fund --prefer-offline)
      cp "$here/package-lock.json" "$stamp"
    fi
  ) 9<"$here/package-lock.json"

  exec env NV_IN_NAMESPACE=1 unshare -n -m --propagation private "$0" "$program" "$@"
fi

mount -t tmpfs tmpfs /tmp
ip link set lo up
unset TMPDIR http_proxy https_proxy HTTP_PROXY HTTPS_PROXY all_proxy ALL_PROXY no_proxy NO_PROXY

# The files book visits "later today" and read the day's lists, which near midnight would be
# tomorrow's: the tests, the program and the browser run in a zone where it is now between
# nine and ten in the morning (a whole-hour offset from UTC; Etc/GMT-N is N hours east).
east=$(( (9 - 10#$(date -u +%H) + 24) % 24 ))
if [ "$east" -gt 12 ]; then east=$((east - 24)); fi
if [ "$east" -gt 0 ]; then export TZ="Etc/GMT-$east"; elif [ "$east" -lt 0 ]; then export TZ="Etc/GMT+$((-east))"; else export TZ=Etc/UTC; fi

if [ "$#" -eq 0 ]; then set -- "$here"/*.test.mjs; fi
export NORVESSA_PROGRAM="$program"
cd "$here"
# One file at a time: every file starts the program, which runs once per machine (here,
# per namespace), so a second one started beside it would end at once.
exec node --test --test-concurrency=1 "$@"
