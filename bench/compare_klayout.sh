#!/bin/bash
# Reads the same generated layout file with vorbench and with klayout in
# batch mode and prints their times and peak memory side by side.
#     bench/compare_klayout.sh FORMAT [VORBENCH]
# FORMAT is cif or dxf (about 200,000 boxes and polygons in 20 cells), gds
# or oas (about 1,000,000 shapes in 20 cells). VORBENCH defaults to
# build/bin/vorbench beside this folder.
set -euo pipefail

format=${1:?usage: compare_klayout.sh cif|dxf|gds|oas [vorbench]}
here=$(cd "$(dirname "$0")" && pwd)
vorbench=${2:-$here/../build/bin/vorbench}
case $format in
cif | dxf) shapes=200000 ;;
gds | oas) shapes=1000000 ;;
*) echo "unknown format: $format" >&2; exit 2 ;;
esac
[ -x "$vorbench" ] || { echo "vorbench not found: $vorbench" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
file=$work/bench.$format

# 20 cells of boxes and five- to eight-point polygons on 10 layers, each
# placed once in a top cell on a 5 x 4 field.
cat > "$work/gen.py" <<'PY'
import random
import pya

random.seed(7)
layout = pya.Layout()
layout.dbu = 0.001
top = layout.create_cell("TOP")
layers = [layout.layer(n, 0) for n in range(1, 11)]
cells = 20
per_cell = int(shapes) // cells
for c in range(cells):
    cell = layout.create_cell("CELL%d" % c)
    for i in range(per_cell):
        x = random.randint(0, 995000)
        y = random.randint(0, 995000)
        w = random.randint(200, 5000)
        h = random.randint(200, 5000)
        shapes_of = cell.shapes(layers[i % len(layers)])
        if i % 2 == 0:
            shapes_of.insert(pya.Box(x, y, x + w, y + h))
        else:
            d = random.randint(100, min(w, h) - 50)
            points = [pya.Point(x, y), pya.Point(x + w, y), pya.Point(x + w, y + d),
                      pya.Point(x + d, y + d), pya.Point(x + d, y + h), pya.Point(x, y + h)]
            shapes_of.insert(pya.Polygon(points))
    top.insert(pya.CellInstArray(cell.cell_index(),
                                 pya.Trans(pya.Point((c % 5) * 1100000, (c // 5) * 1100000))))
layout.write(path)
PY

# klayout's own read, timed in the process.
cat > "$work/read.py" <<'PY'
import time
import pya

start = time.perf_counter()
layout = pya.Layout()
layout.read(path)
seconds = time.perf_counter() - start
shapes = sum(cell.shapes(l).size() for cell in layout.each_cell() for l in layout.layer_indexes())
print("seconds=%.3f shapes=%d" % (seconds, shapes))
PY

echo "generating $format with $shapes shapes ..."
klayout -b -rd shapes=$shapes -rd "path=$file" -r "$work/gen.py"
echo "file: $(du -k "$file" | cut -f1) kB"

# Prints the line of the program's own figures, then whole-process wall time
# and peak memory from /usr/bin/time.
timed() {
    /usr/bin/time -v -o "$work/time" "$@" > "$work/out"
    tail -n 1 "$work/out"
    awk -F': ' '/Elapsed \(wall clock\)/ {wall=$2} /Maximum resident set size/ {rss=$2}
                END {print "process_wall=" wall " process_peak_kb=" rss}' "$work/time"
}

vor=$(timed "$vorbench" read "$file")
kl=$(timed klayout -b -rd "path=$file" -r "$work/read.py")

printf '\n%-10s %s\n' "$format" "read of the same file"
printf '%-10s %s\n' vorbench "$(echo "$vor" | head -n 1)"
printf '%-10s %s\n' "" "$(echo "$vor" | tail -n 1)"
printf '%-10s %s\n' klayout "$(echo "$kl" | head -n 1)"
printf '%-10s %s\n' "" "$(echo "$kl" | tail -n 1)"
