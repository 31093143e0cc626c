#!/bin/bash
# Reads the same generated layout file with vorbench and with klayout in
# batch mode and prints their times and peak memory side by side.
#     bench/compare_klayout.sh FORMAT [VORBENCH]
# FORMAT is cif or dxf (about 200,000 boxes and polygons in 20 cells), gds
# or oas (about 1,000,000 shapes in 20 cells). VORBENCH defaults to
# build/bin/vorbench beside this folder. The cif, gds and oas reads also run
# a file SCALE times as large (SCALE=4 by default, "SCALE=" for none), the
# gds and oas reads a file a quarter as large too, and all of them
# print each program's memory growth: its peak less its own peak with an
# empty layout, the cost of the process and its libraries left out, and
# the ratios of vorbench's time, growth and peak to klayout's. With
# FILES=DIR the generated files are kept in DIR and taken from there again.
# With RUNS=N each file is read N times by each program in turn (vorbench,
# klayout, vorbench, ...) and the medians are compared. The programs run on
# the processors the script may use: `taskset -c 2,3 compare_klayout.sh gds`
# compares them on two.
#     bench/compare_klayout.sh draw [VORBENCH]
# draws the GDS-II file of about 1,000,000 shapes into a 1920 x 1080 frame,
# fully zoomed out and zoomed in to a tenth, on 1, 2 and all threads, beside
# klayout's LayoutView.get_pixels of the same file (median of five frames
# each, after one). vorbench runs pinned with taskset to as many processors
# as it has threads (the first 1, the first 2, all of those the script may
# use: run it under taskset to keep it off reserved processors), so that its
# figures hold for a machine of that size; klayout runs unpinned.
#     bench/compare_klayout.sh drawpaths [VORBENCH] [SHAPES]
# the same two frames of the paths-and-arrays file (see write) of SHAPES
# (1,000,000: 74 MB) shapes in its drawing arrangement, both programs pinned
# alike to the first two processors the script may use; each program's
# first frame of the view (first_ms) is given beside its median.
#     bench/compare_klayout.sh drawaref [VORBENCH]
# draws the 258-byte GDS-II files of one 32767 x 32767 array of a 1 um box
# (make_aref_gds.py) whose row step equals its column step (every element on
# one line) or is nearly parallel to it, and the plain square grid, zoomed
# 1600 times about the centre into a 1920 x 1080 frame, beside klayout's
# get_pixels of the same view (median of five frames each, after one; a
# program that takes more than TIMEOUT seconds, 300 by default, a file is
# given as such); both pinned to the first two processors the script may use.
#     bench/compare_klayout.sh drawpiles [VORBENCH]
# draws the GDS-II piles of nested 10 x 10 arrays of 2, 4, 6 and 8 levels
# (make_pile_gds.py, 344 to 872 bytes) fitted into a 1920 x 1080 frame,
# beside klayout's get_pixels of the same view: each program's first frame
# of the view (first_ms) and the median of the five after it, RUNS=N times
# each in turn (3 by default, the medians of the runs printed), both pinned
# to the first two processors the script may use.
#     bench/compare_klayout.sh drawstar [VORBENCH]
# draws the OASIS files of one star-shaped polygon of 100,000 and of
# 1,000,000 corners (make_star_oas.py; radii of 500 um and INNER um, 450 by
# default; 250 gives spikes of 2:1, whose outline sets ten times the pixels)
# fitted into a 1920 x 1080 frame,
# beside klayout's get_pixels of the same view, RUNS=N times each in turn
# (3 by default), both pinned to the first two processors the script may
# use; each run gives the median of five frames after one, and the medians
# of the runs are printed.
#     bench/compare_klayout.sh drawmacros [VORBENCH]
# draws the memory macro of make_sram_gds.py (16.8 M shapes flat) and the
# macro and stdcell layouts of make_heavy_gds.py fitted into a 1920 x 1080
# frame on 2 threads, beside klayout's get_pixels of the same view (and,
# with OLD=PATH, another vorbench), RUNS=N times each in turn (3 by
# default), all pinned to the first two processors the script may use;
# each run gives the median of five frames after one, and the medians of
# the runs are printed with whether vorbench's frame was cut.
#     bench/compare_klayout.sh drawstyles [VORBENCH] FILE...
# draws each layout FILE fitted into a 1920 x 1080 frame with every layer
# solid, in each of the six hatches and hollow (vorbench draw --fill), on
# 2 threads, beside klayout's get_pixels of the same view with every layer
# solid, hatched (its stipple 12) and hollow (its stipple 1); both pinned
# to the first two processors the script may use, RUNS=N times each in
# turn (1 by default), with the load average at each run.
#     bench/compare_klayout.sh undo [VORBENCH]
# runs a Lua script that adds 1,000,000 rectangles through the editor's
# script run (bench_scriptrun beside VORBENCH), then takes the run back in
# one undo and puts it back in one redo, and prints the seconds the editor is
# blocked for each. klayout has no equivalent in batch mode, so only
# vorbench's figures are printed.
#     bench/compare_klayout.sh write [VORBENCH] [SHAPES]
# writes the paths-and-arrays file (20 cells on 8 layers, each of equal
# thirds of boxes of 100-3000 nm, six-point polygons of random points in a
# 2 um square and five-point paths 200 nm wide; each cell placed once and
# once more as a 3 x 2 array turned 90 degrees; SHAPES shapes, 1,000,000:
# 74 MB) as GDS-II with vorbench (the save alone) and with klayout (its
# write, timed in the process), each file synced to the disk before the
# clock stops; RUNS=N takes the medians of N turns (5 by default).
#     bench/compare_klayout.sh merge [VORBENCH] [COUNT]
# merges COUNT (200,000) overlapping rectangles of one layer with the
# scan-beam engine on 1 and all threads and with the clipping library on 1,
# beside klayout's Region.merged followed by break_(200) (the editor's node
# limit); klayout's line gives its merge alone too (merge=). The load
# average is printed with every figure: the machine may be shared.
#     bench/compare_klayout.sh bool [VORBENCH] [COUNT...]
# AND, OR, XOR and A-B of two layers of COUNT (125,000 and 500,000) random
# rectangles each at the merge's density: the editor's command on two
# groups with both back ends and the Lua interface's path sets, each on one
# and on two processors (taskset), beside klayout's Region &, +, ^ and - on
# one, with every area and piece count; klayout's cut200= is its count
# after break_(200), the editor's cut to its node limit (the Lua path sets
# are not cut). OPS="and" narrows the operations.
#     bench/compare_klayout.sh paths [VORBENCH] [SHAPES]
# reads the paths-and-arrays file (see write) of SHAPES (500,000: 37 MB)
# shapes as GDS-II and as its OASIS twin (klayout's write of it) with both
# programs, RUNS=N times each in turn (3 by default), and prints the medians
# of each program's time and memory growth, measured alike in both
# processes: the peak resident memory (VmHWM) less the resident memory just
# before the read. ARRANGEMENT=zigzag reads a file of the same mix whose
# paths all have one shape: five points 500 apart in x, at 0 and 700 in y
# by turn.
#     bench/compare_klayout.sh labels [VORBENCH]
# the same for the 371-byte OASIS file of 16,000,000 labels of one text
# (tests/data/large/repeated-text.oas).
#     bench/compare_klayout.sh cells [VORBENCH]
# reads a GDS-II, OASIS and CIF file whose top cell places N distinct
# one-box cells once each (N = 30,000 and 120,000; CELLS="..." for others)
# with both programs, with the time and peak memory of each.
set -euo pipefail

format=${1:?usage: compare_klayout.sh cif|dxf|gds|oas|draw|drawpaths|drawaref|drawpiles|drawstar|drawmacros|drawstyles|merge|bool|undo|write|paths|labels|cells [vorbench] [count]}
here=$(cd "$(dirname "$0")" && pwd)
vorbench=${2:-$here/../build/bin/vorbench}
case $format in
cif | dxf) shapes=200000 ;;
gds | oas | draw) shapes=1000000 ;;
merge) shapes=${3:-200000} ;;
bool) shapes=${3:-125000} ;;
write | drawpaths) shapes=${3:-1000000} ;;
paths) shapes=${3:-500000} ;;
labels) shapes=0 ;;
drawaref | drawpiles | drawstar | drawstyles | drawmacros) shapes=0 ;;
undo) shapes=1000000 ;;
cells) shapes=0 ;;
*) echo "unknown format: $format" >&2; exit 2 ;;
esac
[ -x "$vorbench" ] || { echo "vorbench not found: $vorbench" >&2; exit 2; }

load() { cut -d' ' -f1 /proc/loadavg; }

if [ "$format" = undo ]; then
    scriptrun=$(dirname "$vorbench")/bench_scriptrun
    [ -x "$scriptrun" ] || { echo "bench_scriptrun not found: $scriptrun" >&2; exit 2; }
    printf '\n%s\n' "script run of $shapes rectangles, then undo and redo (load average at the run)"
    "$scriptrun" "$shapes" 2>/dev/null | grep -E '^(through|undo|redo)' | while read -r line; do
        printf '%s  load=%s\n' "$line" "$(load)"
    done
    echo "klayout: no equivalent in batch mode"
    exit 0
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

if [ "$format" = cells ]; then
    cat > "$work/cells.py" <<'EOF'
import random
import pya

random.seed(5)
layout = pya.Layout()
layout.dbu = 0.001
top = layout.create_cell("TOP")
layer = layout.layer(1, 0)
for i in range(int(count)):
    cell = layout.create_cell("C%d" % i)
    cell.shapes(layer).insert(pya.Box(0, 0, 100, 100))
    top.insert(pya.CellInstArray(cell.cell_index(),
                                 pya.Trans(pya.Point(random.randint(0, 10000000), random.randint(0, 10000000)))))
for ext in ("gds", "oas", "cif"):
    layout.write(path + "." + ext)
EOF
    cat > "$work/read.py" <<'EOF'
import time
import pya

start = time.perf_counter()
layout = pya.Layout()
layout.read(path)
print("seconds=%.3f cells=%d" % (time.perf_counter() - start, layout.cells()))
EOF
    printf '\n%s\n' "distinct cells placed once each (load average at the run)"
    for count in ${CELLS:-30000 120000}; do
        klayout -b -rd count=$count -rd "path=$work/cells$count" -r "$work/cells.py"
        for ext in gds oas cif; do
            file=$work/cells$count.$ext
            /usr/bin/time -f "peak_kb=%M" -o "$work/time" "$vorbench" read "$file" > "$work/out" 2>/dev/null || true
            printf '%-8s %-4s vorbench %s %s  load=%s\n' "$count" "$ext" "$(tail -n 1 "$work/out")" \
                "$(tail -n 1 "$work/time")" "$(load)"
            /usr/bin/time -f "peak_kb=%M" -o "$work/time" klayout -b -rd "path=$file" -r "$work/read.py" > "$work/out"
            printf '%-8s %-4s klayout  %s %s  load=%s\n' "$count" "$ext" "$(tail -n 1 "$work/out")" \
                "$(tail -n 1 "$work/time")" "$(load)"
        done
    done
    exit 0
fi
files=${FILES:-$work}
mkdir -p "$files"
ext=$format
[ "$format" = draw ] || [ "$format" = drawpaths ] && ext=gds

# The paths-and-arrays file in two arrangements, each kept as it was first
# measured so that earlier figures stay comparable: "write" takes the layers
# in turn shape by shape, keeps each polygon's points as drawn and sets each
# array beside its cell on a 4 mm grid; "draw" gives the layers three shapes
# at a time, normalises the polygons and sets the arrays in a field of their
# own. The shapes are the same random draws in both. "zigzag" is "write"
# with every path of one shape.
cat > "$work/paths.py" <<'PY'
import random
import pya

random.seed(11)
draw = arrangement == "draw"
zigzag = arrangement == "zigzag"
layout = pya.Layout()
layout.dbu = 0.001
top = layout.create_cell("TOP")
layers = [layout.layer(n, 0) for n in range(1, 9)]
cells = 20
per_cell = int(shapes) // cells
def scatter(x, y, n):
    return [pya.Point(x + random.randint(0, 2000), y + random.randint(0, 2000)) for _ in range(n)]
for c in range(cells):
    cell = layout.create_cell("CELL%d" % c)
    for i in range(per_cell):
        x = random.randint(0, 995000)
        y = random.randint(0, 995000)
        shapes_of = cell.shapes(layers[(i // 3 if draw else i) % len(layers)])
        if i % 3 == 0:
            shapes_of.insert(pya.Box(x, y, x + random.randint(100, 3000), y + random.randint(100, 3000)))
        elif i % 3 == 1:
            points = scatter(x, y, 6)
            shapes_of.insert(pya.Polygon(points) if draw else pya.SimplePolygon(points, True))
        else:
            points = [pya.Point(x + 500 * k, y + 700 * (k % 2)) for k in range(5)] if zigzag else scatter(x, y, 5)
            shapes_of.insert(pya.Path(points, 200))
    if draw:
        at = pya.Point((c % 5) * 1100000, (c // 5) * 1100000)
        array = pya.Trans(1, False, pya.Point(6600000 + (c % 5) * 3400000, (c // 5) * 2300000))
        steps = (pya.Vector(1100000, 0), pya.Vector(0, 1100000))
    else:
        at = pya.Point((c % 5) * 4000000, (c // 5) * 4000000)
        array = pya.Trans(1, False, at + pya.Vector(1100000, 0))
        steps = (pya.Vector(0, 1000000), pya.Vector(-1000000, 0))
    top.insert(pya.CellInstArray(cell.cell_index(), pya.Trans(at)))
    top.insert(pya.CellInstArray(cell.cell_index(), array, steps[0], steps[1], 3, 2))
layout.write(path)
PY

# The paths-and-arrays file in ARRANGEMENT at FILE, generated once.
paths_file() {
    if [ ! -s "$2" ]; then
        echo "generating the paths-and-arrays file ($1) with $shapes shapes ..." >&2
        klayout -b -rd arrangement=$1 -rd shapes=$shapes -rd "path=$work/part.gds" -r "$work/paths.py" >&2
        mv "$work/part.gds" "$2"
    fi
}

if [ "$format" = paths ] || [ "$format" = labels ]; then
    # klayout's read, with its growth measured in the process as vorbench
    # measures its own.
    cat > "$work/growth.py" <<'PY'
import time
import pya

def kb(key):
    for line in open("/proc/self/status"):
        if line.startswith(key + ":"):
            return int(line.split()[1])
before = kb("VmRSS")
start = time.perf_counter()
layout = pya.Layout()
layout.read(path)
seconds = time.perf_counter() - start
print("seconds=%.3f growth_kb=%d" % (seconds, kb("VmHWM") - before))
PY
    if [ "$format" = paths ]; then
        arrangement=${ARRANGEMENT:-write}
        file=$files/paths-and-arrays$shapes.gds
        [ "$arrangement" = write ] || file=$files/paths-$arrangement$shapes.gds
        paths_file "$arrangement" "$file"
        if [ ! -s "${file%.gds}.oas" ]; then
            printf 'import pya\nlayout = pya.Layout()\nlayout.read(src)\nlayout.write(dst)\n' > "$work/twin.py"
            klayout -b -rd "src=$file" -rd "dst=$work/part.oas" -r "$work/twin.py"
            mv "$work/part.oas" "${file%.gds}.oas"
        fi
        inputs=("$file" "${file%.gds}.oas")
    else
        inputs=("$here/../tests/data/large/repeated-text.oas")
    fi
    median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
    field() { echo "$1" | tr ' ' '\n' | sed -n "s/^$2=//p" | head -n 1; }
    for file in "${inputs[@]}"; do
        vor_s=() vor_g=() kl_s=() kl_g=() loads=()
        for ((run = 0; run < ${RUNS:-3}; run++)); do
            vor=$("$vorbench" read "$file" 2>/dev/null | tail -n 1)
            kl=$(klayout -b -rd "path=$file" -r "$work/growth.py" | tail -n 1)
            vor_s+=("$(field "$vor" seconds)") vor_g+=("$(field "$vor" growth_kb)")
            kl_s+=("$(field "$kl" seconds)") kl_g+=("$(field "$kl" growth_kb)")
            loads+=("$(load)")
        done
        vs=$(median "${vor_s[@]}") vg=$(median "${vor_g[@]}") ks=$(median "${kl_s[@]}") kg=$(median "${kl_g[@]}")
        printf '\n%s, %s kB (load averages: %s)\n' "$(basename "$file")" "$(du -k "$file" | cut -f1)" "${loads[*]}"
        printf '%-10s seconds=%s growth_kb=%s (runs: %s / %s)\n' vorbench "$vs" "$vg" "${vor_s[*]}" "${vor_g[*]}"
        printf '%-10s seconds=%s growth_kb=%s (runs: %s / %s)\n' klayout "$ks" "$kg" "${kl_s[*]}" "${kl_g[*]}"
        printf '%-10s time=%s growth=%s\n' ratio "$(awk -v a="$vs" -v b="$ks" 'BEGIN { printf "%.2f", a / b }')" \
            "$(awk -v a="$vg" -v b="$kg" 'BEGIN { printf "%.2f", a / b }')"
    done
    exit 0
fi

if [ "$format" = write ]; then
    file=$files/paths-and-arrays$shapes.gds
    # klayout's write, timed in the process with the file synced.
    cat > "$work/write.py" <<'PY'
import os
import time
import pya

layout = pya.Layout()
layout.read(path)
start = time.perf_counter()
layout.write(out)
fd = os.open(out, os.O_RDONLY)
os.fsync(fd)
os.close(fd)
print("seconds=%.3f" % (time.perf_counter() - start))
PY
    paths_file write "$file"
    echo "file: $(du -k "$file" | cut -f1) kB"
    median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
    field() { echo "$1" | tr ' ' '\n' | sed -n "s/^$2=//p" | head -n 1; }
    vor_times=() kl_times=() loads=()
    for ((run = 0; run < ${RUNS:-5}; run++)); do
        vor=$("$vorbench" write "$file" "$work/vor.gds" | tail -n 1)
        kl=$(klayout -b -rd "path=$file" -rd "out=$work/kl.gds" -r "$work/write.py" | tail -n 1)
        vor_times+=("$(field "$vor" seconds)")
        kl_times+=("$(field "$kl" seconds)")
        loads+=("$(load)")
    done
    vor_seconds=$(median "${vor_times[@]}")
    kl_seconds=$(median "${kl_times[@]}")
    printf '\n%-10s %s\n' "write" "GDS-II write of the paths-and-arrays file, synced (load averages: ${loads[*]})"
    printf '%-10s seconds=%s (runs: %s) file_kb=%s\n' vorbench "$vor_seconds" "${vor_times[*]}" \
        "$(du -k "$work/vor.gds" | cut -f1)"
    printf '%-10s seconds=%s (runs: %s) file_kb=%s\n' klayout "$kl_seconds" "${kl_times[*]}" \
        "$(du -k "$work/kl.gds" | cut -f1)"
    printf '%-10s time=%s\n' ratio "$(awk -v a="$vor_seconds" -v b="$kl_seconds" 'BEGIN { printf "%.2f", a / b }')"
    exit 0
fi

# Rectangles at about the density of a dense mask layer, as the merge
# benchmarks make them, on each of LAYERS layers: the field grows with the
# count.
cat > "$work/rects.py" <<'PY'
import math
import random
import pya

random.seed(8)
layout = pya.Layout()
layout.dbu = 0.001
top = layout.create_cell("TOP")
count = int(rects)
field = int(math.sqrt(count) * 1000)
for layer in range(1, int(layers) + 1):
    shapes = top.shapes(layout.layer(layer, 0))
    for i in range(count):
        x = random.randint(0, field)
        y = random.randint(0, field)
        shapes.insert(pya.Box(x, y, x + random.randint(100, 2000), y + random.randint(100, 2000)))
layout.write(path)
PY

if [ "$format" = bool ]; then
    counts=("${@:3}")
    [ ${#counts[@]} -gt 0 ] || counts=(125000 500000)
    cat > "$work/bool.py" <<'PY'
import time
import pya

layout = pya.Layout()
layout.read(path)
a = pya.Region(layout.top_cell().begin_shapes_rec(layout.find_layer(1, 0)))
b = pya.Region(layout.top_cell().begin_shapes_rec(layout.find_layer(2, 0)))
start = time.perf_counter()
r = a & b if op == "and" else a ^ b if op == "xor" else a - b if op == "sub" else (a + b).merged()
seconds = time.perf_counter() - start
# The editor cuts its results to the node limit (200 by default): the same
# cut of klayout's result gives the count to hold its pieces against.
cut = r.dup()
cut.break_(200, 0.0)
print("seconds=%.3f polygons=%d cut200=%d area=%d" % (seconds, r.count(), cut.count(), r.area()))
PY
    cpus=$(python3 -c "import os; print(','.join(map(str, sorted(os.sched_getaffinity(0))[:2])))")
    one=${cpus%%,*}
    for count in "${counts[@]}"; do
        file=$files/bool$count.gds
        if [ ! -s "$file" ]; then
            echo "generating 2 x $count rectangles ..."
            klayout -b -rd rects=$count -rd layers=2 -rd "path=$file" -r "$work/rects.py"
        fi
        for op in ${OPS:-and or xor sub}; do
            printf '\n%s\n' "$op of $count + $count rectangles (load average at the run)"
            out=$(taskset -c "$one" klayout -b -rd "path=$file" -rd op=$op -r "$work/bool.py" | tail -n 1)
            printf '%-34s %s  load=%s\n' "klayout Region, 1 processor" "$out" "$(load)"
            for run in "editor scanbeam" "editor clipper" "lua clipper"; do
                set -- $run
                for cores in "$one" "$cpus"; do
                    n=$(( $(tr -cd , <<<"$cores" | wc -c) + 1 ))
                    out=$(taskset -c "$cores" "$vorbench" bool "$file" --layer 1 --layer2 2 --op $op --via $1 \
                          --engine $2 --threads $n | tail -n 1)
                    printf '%-34s %s  load=%s\n' "vorbench $1 $2, $n processor(s)" "$out" "$(load)"
                done
            done
        done
    done
    exit 0
fi

if [ "$format" = merge ]; then
    file=$work/rects.gds
    cat > "$work/merge.py" <<'PY'
import time
import pya

layout = pya.Layout()
layout.read(path)
region = pya.Region(layout.top_cell().begin_shapes_rec(layout.find_layer(1, 0)))
start = time.perf_counter()
merged = region.merged()
merge = time.perf_counter() - start
holes = sum(p.holes() for p in merged.each())
start = time.perf_counter()
merged.break_(200, 0.0)
seconds = merge + time.perf_counter() - start
print("merge=%.3f seconds=%.3f polygons=%d holes=%d area=%d" % (merge, seconds, merged.count(), holes, merged.area()))
PY
    echo "generating $shapes rectangles ..."
    klayout -b -rd rects=$shapes -rd layers=1 -rd "path=$file" -r "$work/rects.py"
    cores=$(nproc)
    printf '\n%-34s %s\n' "merge of $shapes rectangles" "(load average at the run)"
    for run in "scanbeam 1" "scanbeam $cores" "clipper 1" "clipper $cores"; do
        set -- $run
        out=$("$vorbench" merge "$file" --layer 1 --engine "$1" --threads "$2" | tail -n 1)
        printf '%-34s %s  load=%s\n' "vorbench $1, $2 thread(s)" "$out" "$(load)"
    done
    out=$(klayout -b -rd "path=$file" -r "$work/merge.py" | tail -n 1)
    printf '%-34s %s  load=%s\n' "klayout merged + break_(200)" "$out" "$(load)"
    exit 0
fi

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

# klayout's own read, timed in the process; without a path it only makes
# the empty layout, for the baseline of the process.
cat > "$work/read.py" <<'PY'
import time
import pya

start = time.perf_counter()
layout = pya.Layout()
if path:
    layout.read(path)
seconds = time.perf_counter() - start
shapes = sum(cell.shapes(l).size() for cell in layout.each_cell() for l in layout.layer_indexes())
print("seconds=%.3f shapes=%d" % (seconds, shapes))
PY

# The file of COUNT shapes, generated once.
generate() {
    local out=$files/bench$1.$ext
    if [ ! -s "$out" ]; then
        echo "generating $ext with $1 shapes ..." >&2
        klayout -b -rd shapes=$1 -rd "path=$work/part.$ext" -r "$work/gen.py" >&2
        mv "$work/part.$ext" "$out"
    fi
    echo "$out"
}

# klayout's own frame, timed in the process: the whole hierarchy shown,
# fitted, then zoomed in about the centre by the factor "zoom".
write_draw_py() {
cat > "$work/draw.py" <<'PY'
import time
import pya

view = pya.LayoutView()
view.load_layout(path, True)
view.max_hier()
view.zoom_fit()
k = float(zoom)
if k > 1:
    b = view.box()
    c = b.center()
    view.zoom_box(pya.DBox(c.x - b.width() / (2 * k), c.y - b.height() / (2 * k),
                           c.x + b.width() / (2 * k), c.y + b.height() / (2 * k)))
# With "stipple" given, every layer is drawn with that stipple pattern.
if "stipple" in globals():
    layer = view.begin_layers()
    while not layer.at_end():
        layer.current().dither_pattern = int(stipple)
        layer.next()
start = time.perf_counter()
view.get_pixels(1920, 1080)
first = (time.perf_counter() - start) * 1000
runs = []
for i in range(5):
    start = time.perf_counter()
    view.get_pixels(1920, 1080)
    runs.append((time.perf_counter() - start) * 1000)
runs.sort()
print("ms=%.1f first_ms=%.1f" % (runs[2], first))
PY
}

# The first processor the script may use and the one after it.
first_two() {
    local first
    first=$(sed -n 's/^Cpus_allowed_list:[[:space:]]*//p' /proc/self/status | tr ',' '\n' | head -n 1)
    echo "${first%-*},$(( ${first%-*} + 1 ))"
}
# The middle value of the numbers given.
middle() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

if [ "$format" = drawaref ]; then
    write_draw_py
    two=$(first_two)
    limit=${TIMEOUT:-300}
    printf '\n%-40s %s\n' "1920 x 1080 frame, zoom 1600" "(median ms, load average at the run)"
    for kind in parallel nearly square; do
        file=$work/aref-$kind.gds
        case $kind in
        parallel) python3 "$here/make_aref_gds.py" "$file" 32767 10000 327670000 0 ;;
        nearly) python3 "$here/make_aref_gds.py" "$file" 32767 10000 327670000 32767 ;;
        square) python3 "$here/make_aref_gds.py" "$file" ;;
        esac
        kl=$(timeout -k 5 "$limit" taskset -c "$two" klayout -b -rd "path=$file" -rd zoom=1600 -r "$work/draw.py" |
            tail -n 1) || kl="more than ${limit} s"
        printf '%-40s %s  load=%s\n' "klayout, $kind ($(stat -c %s "$file") bytes)" "$kl" "$(load)"
        out=$(timeout -k 5 "$limit" taskset -c "$two" "$vorbench" draw "$file" --zoom 1600 --threads 2 | tail -n 1) ||
            out="more than ${limit} s"
        printf '%-40s %s  load=%s\n' "vorbench, $kind, 2 threads" "$out" "$(load)"
    done
    exit 0
fi

if [ "$format" = drawstyles ]; then
    write_draw_py
    two=$(first_two)
    for file in "${@:3}"; do
        printf '\n%s (1920 x 1080, fitted; median ms of five frames after one)\n' "$file"
        for ((run = 0; run < ${RUNS:-1}; run++)); do
            for style in solid horizontal vertical fdiagonal bdiagonal cross diagcross hollow; do
                out=$(taskset -c "$two" "$vorbench" draw "$file" --threads 2 --fill "$style" | tail -n 1)
                printf '%-32s %s  load=%s\n' "vorbench, $style, 2 threads" "$out" "$(load)"
            done
            for stipple in 0 12 1; do
                out=$(taskset -c "$two" klayout -b -rd "path=$file" -rd zoom=1 -rd "stipple=$stipple" \
                    -r "$work/draw.py" | tail -n 1)
                printf '%-32s %s  load=%s\n' "klayout, stipple $stipple" "$out" "$(load)"
            done
        done
    done
    exit 0
fi

if [ "$format" = drawpiles ]; then
    write_draw_py
    two=$(first_two)
    runs=${RUNS:-3}
    field() { echo "$1" | tr ' ' '\n' | sed -n "s/^$2=//p" | head -n 1; }
    printf '\n%-28s %s\n' "1920 x 1080 frame, zoom 1" "(ms: medians of $runs runs; first frame, then next frames)"
    for levels in 2 4 6 8; do
        file=$work/pile$levels.gds
        python3 "$here/make_pile_gds.py" "$file" $levels
        klf=() kln=() vof=() von=() loads=()
        for ((run = 0; run < runs; run++)); do
            kl=$(taskset -c "$two" klayout -b -rd "path=$file" -rd zoom=1 -r "$work/draw.py" | tail -n 1)
            vor=$(taskset -c "$two" "$vorbench" draw "$file" --threads 2 | tail -n 2 | tr '\n' ' ')
            klf+=("$(field "$kl" first_ms)") kln+=("$(field "$kl" ms)")
            vof+=("$(field "$vor" first_ms)") von+=("$(field "$vor" ms)")
            loads+=("$(load)")
        done
        kf=$(middle "${klf[@]}") kn=$(middle "${kln[@]}") vf=$(middle "${vof[@]}") vn=$(middle "${von[@]}")
        printf '%-28s first_ms=%s ms=%s  runs: %s / %s\n' "klayout, $levels levels ($(stat -c %s "$file") B)" \
            "$kf" "$kn" "${klf[*]}" "${kln[*]}"
        printf '%-28s first_ms=%s ms=%s  runs: %s / %s  load=%s\n' "vorbench, 2 threads" "$vf" "$vn" "${vof[*]}" \
            "${von[*]}" "${loads[*]}"
        printf '%-28s first=%s next=%s\n' "ratio" "$(awk -v a="$vf" -v b="$kf" 'BEGIN { printf "%.2f", a / b }')" \
            "$(awk -v a="$vn" -v b="$kn" 'BEGIN { printf "%.2f", a / b }')"
    done
    exit 0
fi

if [ "$format" = drawmacros ]; then
    write_draw_py
    two=$(first_two)
    runs=${RUNS:-3}
    field() { echo "$1" | tr ' ' '\n' | sed -n "s/^$2=//p" | head -n 1; }
    python3 "$here/make_sram_gds.py" "$work/sram.gds"
    python3 "$here/make_heavy_gds.py" "$work/macro.gds" macro
    python3 "$here/make_heavy_gds.py" "$work/stdcell.gds" stdcell 40
    printf '\n%-30s %s\n' "1920 x 1080 frame, fitted" "(ms: median of $runs runs, each the median of five frames)"
    for name in sram macro stdcell; do
        file=$work/$name.gds
        kls=() vors=() olds=() cuts=() loads=()
        for ((run = 0; run < runs; run++)); do
            kl=$(taskset -c "$two" klayout -b -rd "path=$file" -rd zoom=1 -r "$work/draw.py" | tail -n 1)
            vor=$(taskset -c "$two" "$vorbench" draw "$file" --threads 2 2>/dev/null | tail -n 1)
            kls+=("$(field "$kl" ms)") vors+=("$(field "$vor" ms)") cuts+=("$(field "$vor" cut)")
            if [ -n "$OLD" ]; then
                old=$(taskset -c "$two" "$OLD" draw "$file" --threads 2 2>/dev/null | tail -n 1)
                olds+=("$(field "$old" ms)")
            fi
            loads+=("$(load)")
        done
        kn=$(middle "${kls[@]}") vn=$(middle "${vors[@]}")
        printf '%-30s ms=%s  runs: %s\n' "klayout, $name" "$kn" "${kls[*]}"
        printf '%-30s ms=%s  runs: %s  cut: %s  load=%s\n' "vorbench, $name" "$vn" "${vors[*]}" "${cuts[*]}" \
            "${loads[*]}"
        [ -n "$OLD" ] && printf '%-30s ms=%s  runs: %s\n' "old vorbench, $name" "$(middle "${olds[@]}")" "${olds[*]}"
        printf '%-30s %s\n' "ratio" "$(awk -v a="$vn" -v b="$kn" 'BEGIN { printf "%.2f", a / b }')"
    done
    exit 0
fi

if [ "$format" = drawstar ]; then
    write_draw_py
    two=$(first_two)
    runs=${RUNS:-3}
    printf '\n%-34s %s\n' "1920 x 1080 frame, zoom 1" "(ms: median of $runs runs, each the median of five frames)"
    for points in 100000 1000000; do
        file=$work/star$points.oas
        python3 "$here/make_star_oas.py" "$file" $points "${INNER:-450}"
        kls=() vors=() loads=()
        for ((run = 0; run < runs; run++)); do
            kl=$(taskset -c "$two" klayout -b -rd "path=$file" -rd zoom=1 -r "$work/draw.py" | tail -n 1)
            vor=$(taskset -c "$two" "$vorbench" draw "$file" --threads 2 | tail -n 1)
            kls+=("$(echo "$kl" | tr ' ' '\n' | sed -n 's/^ms=//p')")
            vors+=("$(echo "$vor" | tr ' ' '\n' | sed -n 's/^ms=//p')")
            loads+=("$(load)")
        done
        printf '%-34s ms=%s  runs: %s\n' "klayout, star of $points" "$(middle "${kls[@]}")" "${kls[*]}"
        printf '%-34s ms=%s  runs: %s  load=%s\n' "vorbench, star of $points, 2 threads" "$(middle "${vors[@]}")" \
            "${vors[*]}" "${loads[*]}"
    done
    exit 0
fi

if [ "$format" = draw ] || [ "$format" = drawpaths ]; then
    if [ "$format" = draw ]; then
        file=$(generate $shapes)
    else
        file=$files/paths$shapes.gds
        paths_file draw "$file"
    fi
    echo "file: $(du -k "$file" | cut -f1) kB"
    write_draw_py
    # The processors this script may run on, in order.
    cpus=()
    for range in $(sed -n 's/^Cpus_allowed_list:[[:space:]]*//p' /proc/self/status | tr ',' ' '); do
        for ((c = ${range%-*}; c <= ${range#*-}; ++c)); do cpus+=("$c"); done
    done
    cores=${#cpus[@]}
    first() { local IFS=,; echo "${cpus[*]:0:$1}"; }
    printf '\n%-34s %s\n' "1920 x 1080 frame" "(median ms, load average at the run)"
    if [ "$format" = drawpaths ]; then
        for zoom in 1 10; do
            kl=$(taskset -c "$(first 2)" klayout -b -rd "path=$file" -rd zoom=$zoom -r "$work/draw.py" | tail -n 1)
            printf '%-34s %s  load=%s\n' "klayout, zoom $zoom, 2 processors" "$kl" "$(load)"
            out=$(taskset -c "$(first 2)" "$vorbench" draw "$file" --zoom $zoom --threads 2 | tail -n 2 | tr '\n' ' ')
            printf '%-34s %s  load=%s\n' "vorbench, zoom $zoom, 2 threads" "$out" "$(load)"
        done
        exit 0
    fi
    for zoom in 1 10; do
        kl=$(klayout -b -rd "path=$file" -rd zoom=$zoom -r "$work/draw.py" | tail -n 1)
        printf '%-34s %s  load=%s\n' "klayout, zoom $zoom" "$kl" "$(load)"
        for threads in 1 2 "$cores"; do
            out=$(taskset -c "$(first "$threads")" "$vorbench" draw "$file" --zoom $zoom --threads "$threads" | tail -n 1)
            printf '%-34s %s  load=%s\n' "vorbench, zoom $zoom, $threads thread(s)" "$out" "$(load)"
        done
    done
    exit 0
fi

# Prints the line of the program's own figures, then whole-process wall time
# and peak memory from /usr/bin/time.
timed() {
    /usr/bin/time -v -o "$work/time" "$@" > "$work/out"
    tail -n 1 "$work/out"
    awk -F': ' '/Elapsed \(wall clock\)/ {wall=$2} /Maximum resident set size/ {rss=$2}
                END {print "process_wall=" wall " process_peak_kb=" rss}' "$work/time"
}

# A key's number in a line of key=value pairs.
field() { echo "$1" | tr ' ' '\n' | sed -n "s/^$2=//p" | head -n 1; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }'; }

# The peaks of each program with an empty layout: what the process and its
# libraries cost before any file.
vor_empty=$(timed "$vorbench" read --empty | tail -n 1)
kl_empty=$(timed klayout -b -rd "path=" -r "$work/read.py" | tail -n 1)
vor_base=$(field "$vor_empty" process_peak_kb)
kl_base=$(field "$kl_empty" process_peak_kb)
printf '\n%-10s %s\n' "$format" "read of the same file (load average at the run)"
printf '%-10s empty layout: process_peak_kb=%s\n' vorbench "$vor_base"
printf '%-10s empty layout: process_peak_kb=%s\n' klayout "$kl_base"

scales=1
case $format in
cif) scales="1 ${SCALE-4}" ;;
gds | oas) scales="0.25 1 ${SCALE-4}" ;;
esac
# The middle value of the numbers given.
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

runs=${RUNS:-1}
for scale in $scales; do
    file=$(generate "$(awk -v n="$shapes" -v k="$scale" 'BEGIN { printf "%d", n * k }')")
    # The two programs take turns, so that a change in the machine's load
    # falls on both alike; each figure is the median of its runs.
    vor_times=() kl_times=() vor_peaks=() kl_peaks=() loads=()
    for ((run = 0; run < runs; run++)); do
        vor=$(timed "$vorbench" read "$file")
        kl=$(timed klayout -b -rd "path=$file" -r "$work/read.py")
        vor_times+=("$(field "$(echo "$vor" | head -n 1)" seconds)")
        kl_times+=("$(field "$(echo "$kl" | head -n 1)" seconds)")
        vor_peaks+=("$(field "$(echo "$vor" | tail -n 1)" process_peak_kb)")
        kl_peaks+=("$(field "$(echo "$kl" | tail -n 1)" process_peak_kb)")
        loads+=("$(load)")
    done
    vor_seconds=$(median "${vor_times[@]}")
    kl_seconds=$(median "${kl_times[@]}")
    vor_peak=$(median "${vor_peaks[@]}")
    kl_peak=$(median "${kl_peaks[@]}")
    vor_growth=$((vor_peak - vor_base))
    kl_growth=$((kl_peak - kl_base))
    printf '\n%sx: %s, %s kB  load=%s\n' "$scale" "$(basename "$file")" "$(du -k "$file" | cut -f1)" "${loads[*]}"
    printf '%-10s %s\n' vorbench "$(echo "$vor" | head -n 1)"
    printf '%-10s %s growth_kb=%s\n' "" "$(echo "$vor" | tail -n 1)" "$vor_growth"
    printf '%-10s %s\n' klayout "$(echo "$kl" | head -n 1)"
    printf '%-10s %s growth_kb=%s\n' "" "$(echo "$kl" | tail -n 1)" "$kl_growth"
    if [ "$runs" -gt 1 ]; then
        printf '%-10s seconds %s, peak_kb %s\n' "vorbench" "${vor_times[*]}" "${vor_peaks[*]}"
        printf '%-10s seconds %s, peak_kb %s\n' "klayout" "${kl_times[*]}" "${kl_peaks[*]}"
        printf '%-10s seconds=%s/%s peak_kb=%s/%s (vorbench/klayout)\n' "median" "$vor_seconds" "$kl_seconds" \
            "$vor_peak" "$kl_peak"
    fi
    printf '%-10s time=%s growth=%s peak=%s\n' "ratio" "$(ratio "$vor_seconds" "$kl_seconds")" \
        "$(ratio $vor_growth $kl_growth)" "$(ratio $vor_peak $kl_peak)"
done
