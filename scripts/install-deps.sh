#!/usr/bin/env bash
# Installs every Debian package the project builds, runs and tests with.
# Idempotent: when everything is present it does nothing (no apt-get update).
set -euo pipefail

PACKAGES=(
  # toolchain and build
  g++ cmake ninja-build pkg-config git ca-certificates make mold
  # runtime facilities
  tzdata iproute2
  # libraries
  libboost1.81-dev libssl-dev libsqlite3-dev sqlite3 nlohmann-json3-dev libfmt-dev
  libargon2-dev libutf8proc-dev libcurl4-openssl-dev zlib1g-dev libglib2.0-dev
  # zip archives (workbooks, backup bundles, update packages), XLSX's XML parts and writing XLSX
  libzip-dev libpugixml-dev libxlsxwriter-dev
  # the desktop window (GTK 3 and WebKitGTK) and its tray icon
  libgtk-3-dev libwebkit2gtk-4.1-dev libayatana-appindicator3-dev
  # the print spooler (CUPS client library)
  libcups2-dev
  # the cloud service's store on a PostgreSQL server (libpq), and the server its tests start
  libpq-dev postgresql
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev
  # checking the archives the tests write with another zip reader (unzip -t)
  unzip
  # whole-program smoke tests: a headless X server, screenshots, HTTP fetches
  xvfb xauth imagemagick curl x11-utils xdotool
  # browser tests: Debian's Chromium, driven headless by playwright-core; the time zones
  # they run in (tests/e2e/run.sh)
  chromium tzdata
  # two stations of one clinic in network and mount namespaces of their own (unshare, nsenter)
  util-linux
  # a FAT32 disk image for the secondary backup folder's tests (mkfs.vfat)
  dosfstools
  # reference-catalogue converter (tools/catalogues)
  python3 python3-openpyxl
  # a font for the interface's Arabic
  fonts-noto-core
  # reading the interface's printed PDFs back in its tests: text, page images, barcodes
  poppler-utils zbar-tools
  # rendering the program's icon drawing into its PNG sizes (tools/icons)
  libgdk-pixbuf2.0-bin librsvg2-common
  # the development builds' update signing key (openssl genpkey), and stripping the program
  # the update's end-to-end test packages (strip)
  openssl binutils
  # the sanitizer and integration builds, and fuzzing: clang with its sanitizer runtimes and
  # libFuzzer (clang compiles this code in about half GCC's time)
  clang-19 libclang-rt-19-dev
)

# Node.js and npm for the browser tests and the front end. Debian's packages only where the
# commands are missing: a machine with another build of Node (whose package provides npm)
# keeps it rather than having it replaced.
if ! command -v node >/dev/null; then PACKAGES+=(nodejs); fi
if ! command -v npm >/dev/null; then PACKAGES+=(npm); fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ "${#missing[@]}" -gt 0 ]; then
  echo "install-deps: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# The interface's npm packages (locked) are installed by scripts/build-frontend.sh.
