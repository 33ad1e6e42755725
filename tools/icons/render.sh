#!/usr/bin/env bash
# Renders the program's icon drawing (data/icons/norvessa.svg) into the PNG sizes the
# program embeds. Run after changing the drawing, then commit the PNGs with it.
set -euo pipefail
dir="$(cd "$(dirname "$0")/../../data/icons" && pwd)"
for size in 16 22 24 32 48 64 128 256; do
  gdk-pixbuf-thumbnailer -s "$size" "$dir/norvessa.svg" "$dir/norvessa-$size.png"
done
