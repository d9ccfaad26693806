#!/usr/bin/env bash
# Draws the application icons into icons/ (needs ImageMagick). The results are committed;
# run this only to change the design.
set -euo pipefail
cd "$(dirname "$0")/.."
mkdir -p icons
big=icons/icon.png
convert -size 512x512 xc:none \
  -fill '#16213e' -stroke '#4a8adf' -strokewidth 20 -draw 'circle 256,256 256,22' \
  -stroke '#2a4a7a' -strokewidth 6 -draw 'line 256,70 256,442' -draw 'line 70,256 442,256' \
  -stroke none -fill '#df4a4a' -draw 'polygon 256,86 300,256 212,256' \
  -fill '#c8dff5' -draw 'polygon 256,426 300,256 212,256' \
  -fill '#4adf7a' -draw 'circle 256,256 256,232' "$big"
convert "$big" -resize 32x32 icons/32x32.png
convert "$big" -resize 128x128 icons/128x128.png
convert "$big" -resize 256x256 icons/128x128@2x.png
convert "$big" -define icon:auto-resize=256,128,64,48,32,16 icons/icon.ico
