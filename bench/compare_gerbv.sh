#!/bin/bash
# Reads a generated Gerber file of about 1,000,000 flashes and strokes with
# vorbench and converts it with gerbv (-x rs274x) and prints their times and
# peak memory side by side.
#     bench/compare_gerbv.sh [VORBENCH] [COUNT]
# VORBENCH defaults to build/bin/vorbench beside this folder; COUNT (the
# number of flashes and strokes together) to 1,000,000. The load average is
# printed with every figure: the machine may be shared.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
vorbench=${1:-$here/../build/bin/vorbench}
count=${2:-1000000}
[ -x "$vorbench" ] || { echo "vorbench not found: $vorbench" >&2; exit 2; }
command -v gerbv >/dev/null || { echo "gerbv is not installed" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time is not installed" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
file=$work/bench.gbr
load() { cut -d' ' -f1 /proc/loadavg; }

# Rows of round flashes and rectangle strokes on a 0.5 mm pitch, half and
# half, in 2.6 millimetre format.
echo "generating $count flashes and strokes ..."
python3 - "$file" "$count" <<'PY'
import sys

path, count = sys.argv[1], int(sys.argv[2])
side = int((count / 2) ** 0.5) + 1
with open(path, "w", newline="\r\n") as f:
    f.write("G04 generated benchmark*\n%FSLAX26Y26*%\n%MOMM*%\n")
    f.write("%ADD10C,0.2*%\n%ADD11R,0.1X0.1*%\n")
    written = 0
    f.write("D10*\n")
    for row in range(side):
        y = row * 500000
        for col in range(side):
            if written >= count // 2:
                break
            f.write("X%dY%dD03*\n" % (col * 500000, y))
            written += 1
    f.write("D11*\n")
    for row in range(side):
        y = row * 500000 + 250000
        for col in range(side):
            if written >= count:
                break
            x = col * 500000
            f.write("X%dY%dD02*\nX%dY%dD01*\n" % (x, y, x + 300000, y + 100000))
            written += 1
    f.write("M02*\n")
PY

# "seconds= peak_kb=" of a command from /usr/bin/time -v.
measure() {
    local out=$work/time.txt
    /usr/bin/time -v "$@" >"$work/stdout.txt" 2>"$out" || { cat "$out" >&2; return 1; }
    awk -F': ' '/User time/ {u=$2} /System time/ {s=$2} /Maximum resident/ {m=$2}
                END {printf "seconds=%.3f peak_kb=%d", u + s, m}' "$out"
}

printf '\n%-10s %s\n' "reader" "figures (load average at the run)"
printf '%-10s %s (load %s)\n' vorbench "$(QT_QPA_PLATFORM=offscreen "$vorbench" read "$file" | tail -1)" "$(load)"
printf '%-10s %s (load %s)\n' gerbv "$(measure gerbv -x rs274x -o "$work/out.gbr" "$file")" "$(load)"
