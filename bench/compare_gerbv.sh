#!/bin/bash
# Reads the same generated Gerber file of about 1,000,000 flashes and strokes
# with vorbench and with gerbv (exporting it again as RS-274X, which reads
# the whole file) and prints their times and peak memory side by side.
#     bench/compare_gerbv.sh [VORBENCH] [COUNT] [polarity]
# VORBENCH defaults to build/bin/vorbench beside this folder; COUNT (the
# flashes and strokes) to 1,000,000. With "polarity" the file is COUNT pairs
# of a dark and a clear flash, the polarity changing before each, and gerbv
# also draws it as a PNG (which applies the clear flashes). The load average
# is printed with every figure: the machine may be shared.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
vorbench=${1:-$here/../build/bin/vorbench}
count=${2:-1000000}
mode=${3:-mixed}
[ -x "$vorbench" ] || { echo "vorbench not found: $vorbench" >&2; exit 2; }
command -v gerbv >/dev/null || { echo "gerbv not found" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
file=$work/bench.gbr
load() { cut -d' ' -f1 /proc/loadavg; }

if [ "$mode" = polarity ]; then
python3 - "$file" "$count" <<'PY'
import sys

path, count = sys.argv[1], int(sys.argv[2])
with open(path, "w") as f:
    f.write("%FSLAX26Y26*%%MOMM*%%ADD10C,1*%D10*")
    for i in range(count):
        x, y = (i % 100) * 2000000, (i // 100) * 2000000
        f.write("%%LPD*%%X%dY%dD03*%%LPC*%%X%dY%dD03*" % (x, y, x + 250000, y))
    f.write("M02*")
PY
else
# Flashes of circles, rectangles, obrounds and polygons, and strokes of
# circles and rectangles, on a grid of 0.5 mm.
python3 - "$file" "$count" <<'PY'
import random
import sys

path, count = sys.argv[1], int(sys.argv[2])
random.seed(5)
side = int(count ** 0.5) + 1
with open(path, "w") as f:
    f.write("G04 benchmark*\n%FSLAX36Y36*%\n%MOMM*%\n")
    f.write("%ADD10C,0.2*%\n%ADD11R,0.3X0.2*%\n%ADD12O,0.3X0.15*%\n%ADD13P,0.3X6X15*%\n%ADD14C,0.05*%\n")
    f.write("%ADD15R,0.05X0.05*%\nG01*\n")
    aperture = None
    for i in range(count):
        x = (i % side) * 500000
        y = (i // side) * 500000
        kind = random.randrange(6)
        d = 10 + kind
        if d != aperture:
            f.write("D%d*\n" % d)
            aperture = d
        if kind < 4:
            f.write("X%dY%dD03*\n" % (x, y))
        else:
            f.write("X%dY%dD02*\nX%dY%dD01*\n" % (x, y, x + 300000, y + random.choice((0, 300000))))
    f.write("M02*\n")
PY
fi
if [ "$mode" = polarity ]; then what="dark and clear flash pairs"; else what="flashes and strokes"; fi
echo "file: $(stat -c %s "$file") bytes, $count $what"

echo "vorbench read: $("$vorbench" read "$file") load=$(load)"
/usr/bin/time -f "%e %U %S %M" -o "$work/time" gerbv -x rs274x -o "$work/out.gbr" "$file" >/dev/null 2>&1 || true
read -r wall user system peak < "$work/time"
echo "gerbv -x rs274x: seconds=$wall cpu=$(echo "$user + $system" | bc) peak_kb=$peak load=$(load)"
if [ "$mode" = polarity ]; then
    /usr/bin/time -f "%e %U %S %M" -o "$work/time" gerbv -x png -o "$work/out.png" "$file" >/dev/null 2>&1 || true
    read -r wall user system peak < "$work/time"
    echo "gerbv -x png: seconds=$wall cpu=$(echo "$user + $system" | bc) peak_kb=$peak load=$(load)"
fi
