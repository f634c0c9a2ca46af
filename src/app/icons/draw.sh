#!/usr/bin/env bash
# Redraws the program icon (a white search ring with a tail, a "Q", on an indigo tile) at every size the
# program embeds. Each size is drawn from the same shapes scaled to it, not downscaled, so 16 px stays sharp.
# Needs ImageMagick's convert. Run from anywhere; writes quivo-<size>.png beside this script.
set -euo pipefail
cd "$(dirname "$0")"
convert_bin=${CONVERT:-/usr/bin/convert}

for size in 16 24 32 48 64 256; do
  # Shapes are laid out on a 16-unit grid and scaled by k; small sizes get strokes of whole pixels.
  read -r tile ring tail < <(awk -v s="$size" 'BEGIN {
    k = s / 16.0
    r = 3 * k; sw = (s <= 16) ? 2 : 1.8 * k; tw = (s <= 16) ? 2.4 : 2.2 * k
    c = 7 * k - 0.5; e = 3.6 * k - 0.5; a = 9.7 * k - 0.5; b = 12.4 * k - 0.5
    printf "roundrectangle_0,0,%.2f,%.2f,%.2f,%.2f ", s - 1, s - 1, r, r
    printf "%.2f,%.2f,%.2f,%.2f,%.2f ", sw, c, c, c, e
    printf "%.2f,%.2f,%.2f,%.2f,%.2f\n", tw, a, a, b, b
  }')
  IFS=, read -r sw cx cy ex ey <<<"$ring"
  IFS=, read -r tw ax ay bx by <<<"$tail"
  tile=${tile//_/ }
  tile=$(sed -E 's/^roundrectangle ([^,]+),([^,]+),([^,]+),([^,]+),([^,]+),(.+)$/roundrectangle \1,\2 \3,\4 \5,\6/' <<<"$tile")
  "$convert_bin" \
    \( -size "${size}x${size}" gradient:'#7c6cf2-#3b5bdb' -alpha set \) \
    \( -size "${size}x${size}" xc:none -fill white -draw "$tile" \) \
    -compose DstIn -composite -compose Over \
    -fill none -stroke white -strokewidth "$sw" -draw "circle $cx,$cy $ex,$ey" \
    -strokewidth "$tw" -draw "stroke-linecap round line $ax,$ay $bx,$by" \
    -depth 8 -define png:color-type=6 -strip "quivo-${size}.png"
done
