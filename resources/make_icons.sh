#!/usr/bin/env bash
# Draws the program's icon -- a lighthouse over the sea with a paper boat --
# at 16, 32 and 48 pixels with ImageMagick. The drawing is made on a 48-unit
# grid and scaled as vectors, so every size is drawn, not shrunk.
# Run it from anywhere; it rewrites icon-16.png, icon-32.png, icon-48.png.
set -euo pipefail
cd "$(dirname "$0")"

draw() {
    local size=$1
    local s
    s=$(awk "BEGIN { print $size / 48 }")
    convert -size "${size}x${size}" xc:none -strip \
        -draw "scale $s,$s
               fill '#17324f' roundrectangle 1,1 46,46 9,9
               fill 'rgba(255,220,90,0.55)' polygon 24,12 4,7 4,18
               fill 'rgba(255,220,90,0.55)' polygon 24,12 44,7 44,18
               fill '#2d7fb8' path 'M 1,33 L 47,33 L 47,38 Q 47,46 38,46 L 10,46 Q 1,46 1,38 Z'
               fill '#f4f1ea' polygon 19.5,34 28.5,34 27,15 21,15
               fill '#d64545' polygon 19.9,29 28.1,29 27.7,25 20.3,25
               fill '#d64545' polygon 20.7,21 27.3,21 27,17.5 21,17.5
               fill '#ffd23f' rectangle 21,9.5 27,15
               fill '#d64545' polygon 19.5,10 28.5,10 24,4.5
               fill '#ffffff' polygon 30,37 46,37 42,42.5 34,42.5
               fill '#ffffff' polygon 33,37 38,30.5 43,37
               fill '#b9d7ee' polygon 38,30.5 38,37 43,37" \
        "PNG32:icon-${size}.png"
}

for size in 16 32 48; do draw "$size"; done
