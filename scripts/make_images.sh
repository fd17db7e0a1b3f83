#!/usr/bin/env bash
# Draws the PNG images in res/images from their SVG sources. Run again after changing an SVG and commit the
# PNGs: the build takes the PNGs as they are, since Qt here reads no SVG.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
images=$here/res/images
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# The program icon in the sizes a desktop asks for; 64 is also the window icon.
for size in 16 24 32 48 64 128 256; do
  rsvg-convert -w "$size" -h "$size" "$images/tarnwick.svg" -o "$scratch/icon.png"
  convert "$scratch/icon.png" -strip "PNG32:$images/tarnwick-$size.png"
done

# The banner picture: 64 x 64, opaque, 24 bits per pixel.
rsvg-convert -w 64 -h 64 "$images/picture.svg" -o "$scratch/picture.png"
convert "$scratch/picture.png" -background '#4b0082' -alpha remove -alpha off -strip "PNG24:$images/picture.png"
