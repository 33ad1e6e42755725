#!/usr/bin/env bash
# Builds the embedded interface into frontend/out, which the C++ build embeds when CMake
# configures; so this runs before every configure. Installs the locked npm packages first
# when they are missing or older than the lock file.
set -euo pipefail
cd "$(dirname "$0")/../frontend"

if [ ! -f node_modules/.package-lock.json ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  npm ci --no-audit --no-fund
fi
npm run --silent build
