#!/bin/bash
# The exclusive or of layers 1 and 2 of the memory macro of make_sram_gds.py
# (some 2.1 million boxes on each once flat), through `vorbench bool` and
# through klayout's Region, one after the other ROUNDS times (default 2),
# each pinned to the processors CPUS (default 0,1) and with the same number
# of threads (the count of CPUS):
#     bench/sram_xor_vs_klayout.sh [VORBENCH]
# Prints per run the seconds of the operation (klayout: the exclusive or
# and its area; ours: the command on the selection of the two layers, the
# load and flatten left out), the whole run's wall time and peak resident
# memory, and the area of the result in nm2, which must be the same. The
# load average is printed with each run: the machine may be shared.
set -u
here=$(cd "$(dirname "$0")" && pwd)
vorbench=${1:-$here/../build/bin/vorbench}
[ -x "$vorbench" ] || { echo "vorbench not found: $vorbench" >&2; exit 2; }
command -v klayout >/dev/null || { echo "klayout not found" >&2; exit 2; }
cpus=${CPUS:-0,1}
rounds=${ROUNDS:-2}
threads=$(echo "$cpus" | tr ',' '\n' | wc -l)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 "$here/make_sram_gds.py" "$work/sram.gds" || exit 1

cat > "$work/xor.py" <<'EOF'
import time
import pya

layout = pya.Layout()
layout.read(path)
top = layout.top_cell()
a = pya.Region(top.begin_shapes_rec(layout.layer(1, 0)))
b = pya.Region(top.begin_shapes_rec(layout.layer(2, 0)))
start = time.time()
result = a ^ b
area = result.area()
print("seconds=%.3f polygons=%d area=%d" % (time.time() - start, result.count(), area))
EOF

load() { cut -d' ' -f1 /proc/loadavg; }
for round in $(seq 1 "$rounds"); do
    echo "klayout (load $(load)):"
    /usr/bin/time -f "wall=%e peak_kb=%M" taskset -c "$cpus" \
        klayout -b -rd path="$work/sram.gds" -r "$work/xor.py" 2>&1 | sed 's/^/  /'
    echo "vorbench (load $(load)):"
    QT_QPA_PLATFORM=offscreen /usr/bin/time -f "wall=%e peak_kb=%M" taskset -c "$cpus" \
        "$vorbench" bool "$work/sram.gds" --layer 1 --layer2 2 --op xor --threads "$threads" 2>&1 |
        grep -v XDG_RUNTIME_DIR | sed 's/^/  /'
done
