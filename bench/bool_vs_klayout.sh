#!/bin/bash
# The booleans that are split into regions and run on worker threads,
# against klayout's Region booleans, on layouts made to break the split:
#     taskset -c 0-3 bench/bool_vs_klayout.sh [VORBENCH]
# Each layout is written as GDS-II, layer 1 the first operand and layer 2 the
# second, each large enough that the editor's command splits it into several
# regions and each region's engine splits its part again:
#   frame     a square frame drawn as one outline, its hole joined to the
#             outside by a cut and larger than any region, round a grid of
#             boxes; against a grid of boxes and a second frame
#   rings     rings of 2,000-point circles as keyhole outlines, nested: a
#             ring in the hole of a ring, an island with a hole of its own and
#             a box in that, beside random boxes
#   keyholes  tiles with a hole each, joined by a cut, and one large one
#   selfcross five-pointed stars drawn in one stroke and bow ties, small and
#             across the whole field, beside random boxes
#   stacked   hundreds of copies of one box, of a keyhole frame and of a ring
#             on one spot, beside random boxes
#   slanted   long strips at many angles across every border
# For each layout `vorbench bool` runs AND, OR, XOR, A-B and B-A (sub, bsub)
# and `vorbench merge` merges layer 1, through the editor's command with the
# scan-beam engine and with the clipping library, and the Lua interface's
# path sets, on each count of THREADS (default "1 2 4") processors, and
# saves its result. klayout then reads each layout and every result and
# prints per run the area in nm2 of the exclusive or of our result and its
# own (xor=), and of that exclusive or shrunk by 1 nm (beyond=): where a
# slanted edge is cut on a region's border the cut ends on the nearest
# nanometre, and klayout rounds its own crossings, so slivers narrower than
# that remain there. A line is "same" when xor is 0, or on a layout with
# slanted edges when beyond is 0; "known" where the Lua interface meets
# outlines that cross themselves: its path sets are filled by the winding of
# the whole set, so a lobe wound the other way cancels what lies under it,
# where the editor and klayout fill each polygon by its own winding;
# "DIFFERS" otherwise. KEEP=DIR keeps the files there. The load average is printed at the end: the machine may be
# shared.
set -u
here=$(cd "$(dirname "$0")" && pwd)
vorbench=${1:-$here/../build/bin/vorbench}
[ -x "$vorbench" ] || { echo "vorbench not found: $vorbench" >&2; exit 2; }
command -v klayout >/dev/null || { echo "klayout not found" >&2; exit 2; }
threads=${THREADS:-1 2 4}
if [ -n "${KEEP:-}" ]; then
    work=$KEEP
    mkdir -p "$work"
else
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
fi

cat > "$work/make.py" <<'EOF'
import math
import random
import pya


def box(x0, y0, x1, y1):
    return [(x0, y0), (x1, y0), (x1, y1), (x0, y1)]


def frame(x0, y0, x1, y1, w):
    # One outline, the hole joined to the outside by a cut along the middle.
    cy = (y0 + y1) // 2
    return [(x0, y0), (x1, y0), (x1, y1), (x0, y1), (x0, cy), (x0 + w, cy), (x0 + w, y1 - w), (x1 - w, y1 - w),
            (x1 - w, y0 + w), (x0 + w, y0 + w), (x0 + w, cy), (x0, cy)]


def ring(cx, cy, r1, r2, n):
    # The outer circle one way, the inner the other, joined at angle 0.
    outer = [(round(cx + r1 * math.cos(2 * math.pi * i / n)), round(cy + r1 * math.sin(2 * math.pi * i / n)))
             for i in range(n + 1)]
    inner = [(round(cx + r2 * math.cos(2 * math.pi * i / n)), round(cy + r2 * math.sin(2 * math.pi * i / n)))
             for i in range(n, -1, -1)]
    return outer + inner


def star(cx, cy, r):
    return [(round(cx + r * math.cos(math.pi / 2 + 4 * math.pi * k / 5)),
             round(cy + r * math.sin(math.pi / 2 + 4 * math.pi * k / 5))) for k in range(5)]


def strip(x0, y0, x1, y1, w):
    n = math.hypot(x1 - x0, y1 - y0)
    nx, ny = -(y1 - y0) / n * w / 2, (x1 - x0) / n * w / 2
    return [(round(x0 + nx), round(y0 + ny)), (round(x0 - nx), round(y0 - ny)), (round(x1 - nx), round(y1 - ny)),
            (round(x1 + nx), round(y1 + ny))]


F = 2000000  # the field, nm


def boxes(rng, count, lo=1000, hi=30000):
    out = []
    for _ in range(count):
        x, y = rng.randint(0, F), rng.randint(0, F)
        out.append(box(x, y, x + rng.randint(lo, hi), y + rng.randint(lo, hi)))
    return out


def grid(x0, y0, n, pitch, size):
    return [box(x0 + i * pitch, y0 + j * pitch, x0 + i * pitch + size, y0 + j * pitch + size)
            for i in range(n) for j in range(n)]


def layouts():
    rng = random.Random(17)
    out = {}
    out['frame'] = ([frame(0, 0, F, F, 50000)] + grid(60000, 60000, 110, 17000, 9000),
                    grid(64000, 64000, 110, 17000, 9000) + [frame(30000, 30000, F - 30000, F - 30000, 60000)])
    out['rings'] = ([ring(F // 2, F // 2, 950000, 800000, 2000), frame(400000, 400000, F - 400000, F - 400000, 200000),
                     box(900000, 900000, 1100000, 1100000)] + boxes(rng, 6000),
                    [ring(F // 2, F // 2, 700000, 500000, 2000), ring(600000, 600000, 300000, 250000, 2000)]
                    + boxes(rng, 6000))
    tiles = []
    for i in range(60):
        for j in range(60):
            x, y = 20000 + i * 32000, 20000 + j * 32000
            tiles.append(frame(x, y, x + 24000, y + 24000, 5000))
    out['keyholes'] = (tiles + [frame(0, 0, F, F, 15000)], boxes(rng, 6000) + [frame(10000, 10000, F - 10000, F - 10000, 8000)])
    small = []
    for _ in range(2500):
        x, y = rng.randint(0, F), rng.randint(0, F)
        s = rng.randint(5000, 40000)
        small.append(star(x, y, s) if rng.random() < 0.5 else [(x, y), (x + s, y + s), (x + s, y), (x, y + s)])
    out['selfcross'] = ([star(F // 2, F // 2, 950000), star(600000, 1400000, 400000),
                         [(0, 0), (F, F), (F, 0), (0, F)]] + small, boxes(rng, 6000))
    stacked = ([box(900000, 900000, 1100000, 1100000)] * 300 + [frame(0, 0, F, F, 300000)] * 100
               + [ring(F // 2, F // 2, 600000, 450000, 400)] * 30)
    out['stacked'] = (stacked + boxes(rng, 4000), boxes(rng, 6000))
    strips = [strip(0, k * 17000, F, F - k * 13000, 1500 + 300 * (k % 40)) for k in range(150)]
    strips2 = [strip(k * 13000, 0, F - k * 11000, F, 2000 + 500 * (k % 20)) for k in range(150)]
    out['slanted'] = (strips + [strip(0, 0, F, F, 90000)], strips2 + boxes(rng, 3000))
    return out


for name, (a, b) in layouts().items():
    layout = pya.Layout()
    layout.dbu = 0.001
    top = layout.create_cell("TOP")
    for number, shapes in ((1, a), (2, b)):
        layer = layout.layer(number, 0)
        for pts in shapes:
            top.shapes(layer).insert(pya.Polygon([pya.Point(x, y) for x, y in pts], True))
    layout.write("%s/%s.gds" % (work, name))
EOF

# The runs: each line a result file and what it should hold.
cat > "$work/check.py" <<'EOF'
import pya


kept = []


def region(path, number):
    # A region read through an iterator needs its layout alive.
    layout = pya.Layout()
    layout.read(path)
    kept.append(layout)
    top = layout.top_cell()
    index = layout.find_layer(number, 0)
    return pya.Region() if index is None else pya.Region(top.begin_shapes_rec(index))


inputs = {}
wants = {}
for line in open(runs):
    name, op, road, threads, result, slanted = line.split()
    if name not in inputs:
        inputs[name] = (region("%s/%s.gds" % (work, name), 1), region("%s/%s.gds" % (work, name), 2))
    a, b = inputs[name]
    if (name, op) not in wants:
        wants[(name, op)] = {'and': lambda: a & b, 'or': lambda: a + b, 'xor': lambda: a ^ b, 'sub': lambda: a - b,
                             'bsub': lambda: b - a, 'merge': lambda: a.merged()}[op]()
    want = wants[(name, op)]
    ours = region(result, 1)
    x = want ^ ours
    beyond = x.sized(-1)
    same = x.area() == 0 or (slanted == '1' and beyond.is_empty())
    known = road == 'lua' and name == 'selfcross'
    print("%-9s %-5s %-16s threads=%-2s want=%d ours=%d xor=%d beyond=%d %s" % (
        name, op, road, threads, want.area(), ours.merged().area(), x.area(), beyond.area(),
        "same" if same else "known" if known else "DIFFERS"))
EOF

klayout -b -rd "work=$work" -r "$work/make.py" || exit 1
: > "$work/runs"
failed=0
for name in frame rings keyholes selfcross stacked slanted; do
    slanted=0
    case $name in rings | selfcross | stacked | slanted) slanted=1 ;; esac
    file=$work/$name.gds
    for n in $threads; do
        for engine in scanbeam clipper lua; do
            for op in and or xor sub bsub merge; do
                [ "$engine" = lua ] && [ "$op" = merge ] && continue
                out=$work/$name-$op-$engine-$n.gds
                if [ "$op" = merge ]; then
                    args=(merge "$file" --layer 1 --engine "$engine" --threads "$n" --out "$out")
                elif [ "$engine" = lua ]; then
                    args=(bool "$file" --layer 1 --layer2 2 --op "$op" --via lua --threads "$n" --out "$out")
                else
                    args=(bool "$file" --layer 1 --layer2 2 --op "$op" --engine "$engine" --threads "$n" --out "$out")
                fi
                road=editor-$engine
                [ "$engine" = lua ] && road=lua
                if ! "$vorbench" "${args[@]}" > "$work/out" 2> "$work/err"; then
                    echo "$name $op $road threads=$n: vorbench failed: $(tr '\n' ' ' < "$work/err")"
                    failed=1
                    continue
                fi
                echo "$name $op $road $n $out $slanted" >> "$work/runs"
                printf '%-9s %-5s %-16s threads=%-2s %s\n' "$name" "$op" "$road" "$n" \
                    "$(grep -o 'seconds=.*' "$work/out")" >> "$work/times"
            done
        done
    done
done
echo "our runs (seconds, polygons, area in nm2):"
cat "$work/times"
echo
echo "against klayout:"
klayout -b -rd "work=$work" -rd "runs=$work/runs" -r "$work/check.py" | tee "$work/verdicts"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
grep -q DIFFERS "$work/verdicts" && failed=1
exit $failed
