#!/bin/bash
# Undo and redo of a merge of COUNT random boxes (and, where the bench has
# it, of as many boxes appended in one step), and of a Lua run making COUNT
# rectangles, through two builds one after the other ROUNDS times, each
# pinned to the processors CPUS; prints the median of each figure per
# build (elapsed seconds, and processor seconds where the bench gives them):
#     bench/undo_old_new.sh OLD_BIN NEW_BIN
# OLD_BIN and NEW_BIN are build/bin folders holding bench_undoredo and
# bench_scriptrun. ROUNDS (5), COUNT (1000000), CPUS (4,5).
set -u
[ $# -eq 2 ] || { echo "usage: $0 OLD_BIN NEW_BIN" >&2; exit 2; }
rounds=${ROUNDS:-5}
count=${COUNT:-1000000}
cpus=${CPUS:-4,5}
out=$(mktemp)
trap 'rm -f "$out"' EXIT
for round in $(seq 1 "$rounds"); do
    for which in old new; do
        bin=$1
        [ "$which" = new ] && bin=$2
        echo "round $round $which (load $(cut -d' ' -f1 /proc/loadavg))" >&2
        taskset -c "$cpus" "$bin/bench_undoredo" --merge-only "$count" 2>/dev/null | sed -n "s/^ *\(merge all\|append\) /$which \1:/p" >>"$out"
        taskset -c "$cpus" "$bin/bench_scriptrun" "$count" 2>/dev/null |
            sed -n "s/^\(undo\|redo\) of the run: \([0-9.]*\) s (\([0-9.]*\) s processor).*/$which lua: \1 \2 s (\3)/p" >>"$out"
    done
done
python3 - "$out" <<'EOF'
import re
import statistics
import sys

figures = {}
for line in open(sys.argv[1]):
    which, step, rest = re.match(r"(\w+) ([\w ]+):(.*)", line).groups()
    seen = {}
    for name, elapsed, processor in re.findall(r"(step|undo|redo)\s+([\d.]+) s(?: \(([\d.]+)\))?", rest):
        seen[name] = seen.get(name, 0) + 1
        key = (step, "%s %d" % (name, seen[name]) if name != "step" else name)
        figures.setdefault(key, {}).setdefault(which, []).append(
            (float(elapsed), float(processor) if processor else None))
for (step, name), by in figures.items():
    cells = []
    for which in ("old", "new"):
        runs = by.get(which, [])
        if not runs:
            cells.append("%s -" % which)
            continue
        elapsed = statistics.median(r[0] for r in runs)
        processor = [r[1] for r in runs if r[1] is not None]
        cells.append("%s %.3f s" % (which, elapsed) +
                     (" (%.3f)" % statistics.median(processor) if processor else ""))
    print("%-10s %-7s  %s" % (step, name, "   ".join(cells)))
EOF
