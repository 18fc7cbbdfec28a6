#!/bin/sh
# Draws the application icon (a white padlock on a blue rounded square, in the accent
# colour of the main window) and writes it as a multi-size Windows icon.
# Usage: resources/make_icon.sh   (needs ImageMagick's convert)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

convert -size 256x256 xc:none \
    -fill '#2E5AAC' -draw 'roundrectangle 8,8 247,247 48,48' \
    -fill white -draw 'circle 128,100 128,40' \
    -fill '#2E5AAC' -draw 'circle 128,100 128,62' -draw 'rectangle 90,100 166,120' \
    -fill white -draw 'rectangle 68,100 89,120' -draw 'rectangle 167,100 188,120' \
    -draw 'roundrectangle 56,116 200,216 16,16' \
    -fill '#2E5AAC' -draw 'circle 128,156 128,174' -draw 'rectangle 120,160 136,196' \
    "$tmp/icon.png"

convert "$tmp/icon.png" -depth 8 -define icon:auto-resize=256,48,32,16 "$here/IMG_8776.ICO"
