#!/bin/bash
# Reads every sample file of other tools with vorbench, writes it in its own
# format and as GDS-II, and has the peers read the original and our files:
#     taskset -c 0-3 bench/peer_roundtrip.sh [VORBENCH]
# VORBENCH defaults to build/bin/vorbench beside this folder, the samples to
# tests/data/samples (SAMPLES=DIR for others); KEEP=DIR keeps the written
# files and the peers' pictures there. Prints one line per file, format and
# peer: the result and the difference.
#   CIF, GDS-II, OASIS, DXF: klayout reads the original and each of our files
#     and compares the cells by name, per cell and layer the shape count, the
#     merged area and the texts (string and place), and per layer the area
#     where the flattened top cells differ (XOR). Our layers come back by the
#     names of the layer map written beside our GDS-II file.
#   DXF: ezdxf reads the original and our DXF file; per layer the areas its
#     closed geometry covers, their XOR (merged by klayout) and the texts.
#   Gerber: gerbv's picture of the original (at most 1000 dpi and 2000
#     pixels a side) against klayout's reading of our GDS-II file: the dark
#     areas and their XOR. Gerber written back as Gerber is the layer
#     export's, which the unit tests compare with gerbv.
#   Drill: gerbv's own drill export of the original, its holes as circles
#     and slots, against klayout's reading of our GDS-II file.
# A line is "same" when the XOR stays within the rounding of every edge by
# half a step of the finer grid (the original's or 1 nm; for ezdxf 1 nm at
# the DXF dialog's default of a micrometre per unit), by a pixel of gerbv's
# picture, or by gerbv's drill export's ten-thousandth of an inch; "known"
# when it differs for a reason the script names (the peer's reading, or
# what a format cannot hold); "peer-fail" when the peer cannot read the
# original (our own two files are then compared with each other). The
# GDS-II, CIF and OASIS lines hold more than the unit tests that read these
# samples with klayout check (per cell, merged, texts, XOR); the CIF as
# GDS-II, DXF, Gerber as GDS-II and drill as GDS-II lines are found nowhere
# else. Every program runs under timeout and prlimit; run the script under
# taskset to keep it on a set of processors. The exit status is 1 when a
# line differs for a reason not known, 2 when the comparison could not run.
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
vorbench=${1:-$here/../build/bin/vorbench}
samples=${SAMPLES:-$here/../tests/data/samples}
[ -x "$vorbench" ] || { echo "vorbench not found: $vorbench" >&2; exit 2; }
for tool in klayout gerbv; do
    command -v $tool > /dev/null || { echo "$tool is not installed" >&2; exit 2; }
done
/usr/bin/python3 -c 'import ezdxf' 2> /dev/null || { echo "python3-ezdxf is not installed" >&2; exit 2; }

if [ -n "${KEEP:-}" ]; then
    work=$KEEP
    mkdir -p "$work"
else
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
fi

limited() {
    local seconds=$1
    shift
    timeout "$seconds" prlimit --as=8000000000 --fsize=2000000000 --cpu="$seconds" -- "$@"
}

cat > "$work/ezdxf_shapes.py" <<'PY'
# The closed geometry of a DXF file's model space as ezdxf reads it, one line
# per polygon ("P layer group rule x y x y ...", drawing units), and its
# texts ("T layer string x y").
import sys
import ezdxf
from ezdxf import path as ep, disassemble
from ezdxf.render.trace import TraceBuilder

doc = ezdxf.readfile(sys.argv[1])
out = open(sys.argv[2], 'w')
def put(layer, group, rule, pts):
    out.write('P\t%s\t%d\t%s\t%s\n' % (layer, group, rule, ' '.join('%.12g %.12g' % (p[0], p[1]) for p in pts)))
group = 0
for e in disassemble.recursive_decompose(doc.modelspace()):
    t = e.dxftype()
    layer = e.dxf.layer
    group += 1
    if t in ('TEXT', 'MTEXT'):
        text = e.dxf.text if t == 'TEXT' else e.plain_text()
        out.write('T\t%s\t%s\t%.12g\t%.12g\n' % (layer, text.replace('\t', ' ').replace('\n', ' '),
                                                e.dxf.insert[0], e.dxf.insert[1]))
        continue
    if t in ('LWPOLYLINE', 'POLYLINE') and e.has_width:
        for poly in TraceBuilder.from_polyline(e).polygons():
            put(layer, group, 'nonzero', poly)
        continue
    if t == 'HATCH':
        for b in e.paths.rendering_paths(e.dxf.hatch_style):
            p = ep.from_hatch_boundary_path(b, e.ocs(), e.dxf.elevation.z)
            for s in (p.sub_paths() if p.has_sub_paths else [p]):
                put(layer, group, 'evenodd', s.flattening(0.0005))
        continue
    if t == 'SPLINE':
        pts = list(e.construction_tool().flattening(0.0005))
        if len(pts) > 2 and (e.closed or pts[0].isclose(pts[-1])):
            put(layer, group, 'nonzero', pts)
        continue
    if t not in ('CIRCLE', 'SOLID', 'TRACE', '3DFACE', 'ELLIPSE', 'LWPOLYLINE', 'POLYLINE', 'ARC', 'LINE'):
        continue
    p = ep.make_path(e)
    closed = p.is_closed or t in ('CIRCLE', 'SOLID', 'TRACE', '3DFACE') or \
        (t in ('LWPOLYLINE', 'POLYLINE') and e.is_closed)
    if closed and len(p):
        put(layer, group, 'nonzero', p.flattening(0.0005))
out.write('AUDIT\t%d\n' % len(doc.audit().errors))
PY

cat > "$work/compare.py" <<'PY'
# Run by klayout: compares each line of the job list and prints the table.
import math
import os
import re
import subprocess
import pya

# Differences whose cause is known, by file, format and peer: the reason is
# printed after the figures, and the line counts as "known".
KNOWN = {
    ('dxf2_au.dxf', 'dxf', 'klayout'):
        'the wide polyline is read as a wire, whose outer corner is round (our DXF file writes its outline; '
        'GDS-II keeps it as a path, which klayout mitres); the original mitres the bend',
    ('dxf2_au.dxf', 'dxf', 'ezdxf'): 'as above',
    ('issue_1422a.dxf', 'dxf', 'ezdxf'):
        'our reading flattens the splines into lines up to 20 nm (none 50 nm) off the curve that ezdxf '
        'flattens to 0.5 nm',
    ('issue_1173.dxf', 'gds', 'klayout'):
        'klayout reads the two concentric circles as one ring; ezdxf and we read two filled circles',
    ('issue_1422a.dxf', 'dxf', 'klayout'):
        'klayout flattens the large closed spline 4.15 um2 smaller than ezdxf and we do, and the small one '
        '(inside the large) to a point',
    ('issue_1422a.dxf', 'gds', 'klayout'): 'as above',
    ('t2.3.oas', 'oas', 'vorbench'):
        'the file mixes implicit and explicit CELLNAME records: the reader stops there with its message '
        '(klayout reads on)',
    ('t2.3.oas', 'gds', 'vorbench'): 'as above',
    ('t2.5.oas', 'oas', 'vorbench'):
        'a cell is given by a number no CELLNAME names: the reader says the file is damaged and the layout is '
        'saved only when asked (klayout refuses the file)',
    ('t2.5.oas', 'gds', 'vorbench'): 'as above',
    ('t12.1.oas', 'gds', 'klayout'):
        'circles become polygons (within 0.2 % of the true area; klayout\'s round paths lie 9 % above it), '
        'and the circle of radius 0 that klayout drops a polygon of no area',
    ('include-file-1.gbx', 'gds', 'vorbench'):
        'a fragment that test-include-file-1.gbx includes: without its includer it has no apertures',
    ('LimeSDR-QPCIe_1v2-RoundHoles.drl', 'gds', 'gerbv'):
        'with leading zeros kept, gerbv places holes whose coordinates leave out trailing zeros at a hundredth '
        'of their distance from the origin',
    ('test-drill-trailing-zero-suppression.exc', 'gds', 'gerbv'):
        'the file states no zeros; gerbv reads short coordinates as leaving out leading zeros',
    ('test-aperture-rectangle-1.gbx', 'gds', 'gerbv'):
        'gerbv strokes arcs with a round pen as wide as the rectangle\'s X size',
    ('test-aperture-obround-1.gbx', 'gds', 'gerbv'):
        'gerbv strokes arcs with a round pen as wide as the obround\'s X size',
    ('test-circular-interpolation-1.gbx', 'gds', 'gerbv'):
        'two single-quadrant arcs end off their circles; gerbv bends them the other way than their direction',
    ('test-image-justify-1.gbx', 'gds', 'gerbv'):
        'gerbv leaves out the shapes whose place before justification lies outside its window',
    ('test-image-polarity-1.gbx', 'gds', 'gerbv'):
        'gerbv darkens its whole window about a negative image: the difference is the margin',
    ('test-layer-knockout-2.gbx', 'gds', 'gerbv'):
        'gerbv\'s knockout border takes in the region drawn before it and clears the whole image',
}

rows = []
def row(name, fmt, peer, result, difference):
    if result == 'DIFFERS' and (name, fmt, peer) in KNOWN:
        result, difference = 'known', difference + ' -- ' + KNOWN[(name, fmt, peer)]
    rows.append((name, fmt, peer, result, difference))
    print('%-42s %-5s %-8s %-8s %s' % (name, fmt, peer, result, difference), flush=True)

def info_key(info):
    return '%d/%d' % (info.layer, info.datatype) if info.layer >= 0 else info.name

def layer_map(path):
    # Our layer numbers and datatypes to our layer names.
    names = {}
    if not os.path.exists(path):
        return names
    for line in open(path, encoding='utf-8', errors='replace'):
        line = line.rstrip('\r\n')
        if line.startswith('#') or ' ' not in line:
            continue
        number, rest = line.split(' ', 1)
        name, _, code = rest.rpartition('/')
        datatype = int(code[14:18], 16) if len(code) >= 19 else 0
        names['%s/%d' % (number, datatype)] = name
    return names

class Reading:
    """A file as klayout reads it, on a grid of `grid` micrometres (by
    default its own unit, 1 nm at most)."""
    def __init__(self, path, grid=None, keys=None):
        self.error = None
        self.layout = pya.Layout()
        try:
            self.layout.read(path)
        except Exception as e:
            self.error = str(e).split('\n')[0][:90]
            return
        ly = self.layout
        grid = grid or min(ly.dbu, 0.001)
        self.grid = grid
        self.trans = pya.ICplxTrans(ly.dbu / grid)
        self.keys = {}
        for li in ly.layer_indexes():
            key = info_key(ly.get_info(li))
            if keys and key in keys:
                key = keys[key]
            self.keys[li] = key
        self.cells = {}
        for cell in ly.each_cell():
            layers, texts = {}, []
            for li, key in self.keys.items():
                it = cell.begin_shapes_rec(li)
                it.max_depth = 0
                region = pya.Region()
                count = 0
                while not it.at_end():
                    s = it.shape()
                    if s.is_text():
                        t = s.text.transformed(self.trans * it.trans())
                        texts.append((key, t.string, t.x * grid, t.y * grid))
                    elif s.is_box() or s.is_polygon() or s.is_simple_polygon() or s.is_path():
                        count += 1
                        region.insert(s.polygon.transformed(self.trans * it.trans()))
                    it.next()
                if count:
                    merged = region.merged()
                    layers[key] = (count, merged.area() * grid * grid, perimeter(merged) * grid)
            self.cells[cell.name] = (layers, sorted(texts))
        self.flat = {}
        for li, key in self.keys.items():
            region = self.flat.setdefault(key, pya.Region())
            for top in ly.top_cells():
                region.insert(pya.Region(top.begin_shapes_rec(li)).transformed(self.trans))
        for key in list(self.flat):
            self.flat[key] = self.flat[key].merged()
            if self.flat[key].is_empty():
                del self.flat[key]

def perimeter(region):
    return sum(p.perimeter() for p in region.each())

def compare_flat(a, b, grid, rounding=None):
    """Per layer: the XOR area against its bound (half the rounding along
    every edge, the grid by default) in square micrometres, and what of the
    XOR is thicker than twice the rounding: a shape moved or changed
    anywhere, however small against the whole layer."""
    rounding = rounding or grid
    worst, text = 0.0, []
    for key in sorted(set(a) | set(b)):
        ra, rb = a.get(key, pya.Region()), b.get(key, pya.Region())
        xor = ra ^ rb
        x = xor.area() * grid * grid
        bound = 0.5 * rounding * grid * (perimeter(ra) + perimeter(rb)) * 1.01 + 1e-9
        thick = xor.sized(-round(rounding / grid)) if not xor.is_empty() else xor
        if x > bound or not thick.is_empty():
            where = thick.bbox() if not thick.is_empty() else xor.bbox()
            text.append('%s xor %.6g um2 of %.6g, %.6g um2 of it thicker than the rounding, about (%.4f, %.4f)' % (
                key, x, max(ra.area(), rb.area()) * grid * grid, thick.area() * grid * grid,
                where.center().x * grid, where.center().y * grid))
        worst = max(worst, x / bound)
    return text, worst

def compare_klayout(name, fmt, o, ours, keys):
    grid = o.grid
    theirs = Reading(ours, grid, keys)
    if theirs.error:
        row(name, fmt, 'klayout', 'DIFFERS', 'ours not read: ' + theirs.error)
        return
    diff, notes = [], []
    def filled(reading, n):
        layers, texts = reading.cells[n]
        return bool(layers or texts or reading.layout.cell(n).child_cells())
    alone_o = sorted(n for n in set(o.cells) - set(theirs.cells) if filled(o, n))
    alone_t = sorted(n for n in set(theirs.cells) - set(o.cells) if filled(theirs, n))
    if len(alone_o) == 1 and len(alone_t) == 1:
        # A format without a name for its top (DXF's model space) and our
        # main symbol's name for it.
        theirs.cells[alone_o[0]] = theirs.cells.pop(alone_t[0])
        notes.append('cell %s as %s' % (alone_o[0], alone_t[0]))
    names_o = set(o.cells)
    names_t = set(theirs.cells)
    empty = sorted(names_o ^ names_t)
    # A cell that only places others (CIF's top-level calls) changes no
    # geometry: the flat comparison below sees what it places.
    def shapes_of(n):
        layers, texts = (o if n in o.cells else theirs).cells[n]
        return bool(layers or texts)
    wrappers = [n for n in empty if not shapes_of(n)]
    for n in empty:
        if shapes_of(n):
            diff.append('cell %s %s' % (n, 'missing' if n in names_o else 'added'))
    if wrappers:
        notes.append('cells without shapes %s' % ' '.join(wrappers))
    shapes = texts = 0
    for cell in sorted(names_o & names_t):
        (lo, to), (lt, tt) = o.cells[cell], theirs.cells[cell]
        for key in sorted(set(lo) | set(lt)):
            co, ao, po = lo.get(key, (0, 0.0, 0.0))
            ct, at, pt = lt.get(key, (0, 0.0, 0.0))
            # Every edge may move by half a grid step.
            if co != ct or abs(ao - at) > 0.5 * grid * (po + pt) + 1e-9:
                shapes += 1
                if shapes <= 3:
                    diff.append('%s %s: %d shapes %.6g um2 became %d %.6g' % (cell, key, co, ao, ct, at))
        if to != tt:
            texts += 1
            if texts <= 2:
                lost = [t for t in to if t not in tt][:2]
                new = [t for t in tt if t not in to][:2]
                diff.append('%s texts: %d became %d, e.g. %s -> %s' % (cell, len(to), len(tt), lost, new))
    if shapes > 3:
        diff.append('%d cell layers differ' % shapes)
    if texts > 2:
        diff.append('%d cells with other texts' % texts)
    flat, worst = compare_flat(o.flat, theirs.flat, grid)
    diff += flat
    total = sum(len(l) for l, t in o.cells.values())
    diff += ['(%s)' % n for n in notes] if diff else []
    ntexts = sum(len(t) for l, t in o.cells.values())
    row(name, fmt, 'klayout', 'DIFFERS' if diff else 'same',
        '; '.join(diff) if diff else '%d cells, %d cell layers, %d texts, flat XOR %.2f of the grid bound%s'
        % (len(names_o), total, ntexts, worst, ''.join('; ' + n for n in notes)))

def read_ezdxf(path):
    groups, texts, audit = {}, [], None
    for line in open(path, encoding='utf-8'):
        f = line.rstrip('\n').split('\t')
        if f[0] == 'P' and len(f) >= 5:
            v = [float(x) for x in f[4].split()]
            pts = [pya.Point(round(v[i] * 1e6), round(v[i + 1] * 1e6)) for i in range(0, len(v) - 1, 2)]
            if len(pts) >= 3:
                groups.setdefault((f[1], int(f[2]), f[3]), []).append(pya.Polygon(pts, True))
        elif f[0] == 'T' and len(f) >= 5:
            texts.append((f[1], f[2], round(float(f[3]), 6), round(float(f[4]), 6)))
        elif f[0] == 'AUDIT':
            audit = int(f[1])
    layers = {}
    for (layer, group, rule), polys in groups.items():
        if rule == 'evenodd':
            r = pya.Region()
            for p in polys:
                r = r ^ pya.Region(p)
        else:
            r = pya.Region()
            for p in polys:
                r.insert(p)
            r = r.merged()
        layers.setdefault(layer, pya.Region()).insert(r)
    return {k: v.merged() for k, v in layers.items()}, sorted(texts), audit

def compare_ezdxf(name, original, ours):
    a, ta, _ = read_ezdxf(original)
    b, tb, audit = read_ezdxf(ours)
    # Names in DXF tables hold no blanks: ours come back with "_".
    blanks = {k.replace(' ', '_'): k for k in a if ' ' in k}
    b = {blanks.get(k, k): v for k, v in b.items()}
    tb = sorted((blanks.get(t[0], t[0]),) + t[1:] for t in tb)
    # Drawing units, compared on the grid of our reading (1 nm at the
    # dialog's default of a micrometre per unit); the polygons keep a
    # millionth.
    diff, worst = compare_flat(a, b, 1e-6, 1e-3)
    diff = [d.replace('um2', 'unit2') for d in diff]
    if ta != tb:
        diff.append('texts: %d became %d, e.g. %s -> %s' % (len(ta), len(tb), [t for t in ta if t not in tb][:2],
                                                            [t for t in tb if t not in ta][:2]))
    if audit:
        diff.append('ezdxf audit: %d errors in ours' % audit)
    area = sum(r.area() for r in a.values()) * 1e-12
    row(name, 'dxf', 'ezdxf', 'DIFFERS' if diff else 'same',
        '; '.join(diff) if diff else '%d layers, %.6g unit2, %d texts, XOR %.2f of the grid bound'
        % (len(a), area, len(ta), worst))

def gerbv(args, out):
    env = dict(os.environ, LC_ALL='C')
    try:
        r = subprocess.run(['timeout', '120', 'prlimit', '--as=8000000000', '--fsize=2000000000', '--cpu=120',
                            '--', 'gerbv'] + args, env=env, capture_output=True, timeout=200)
    except subprocess.TimeoutExpired:
        return False
    return r.returncode == 0 and os.path.exists(out)

def our_region(path):
    ly = pya.Layout()
    ly.read(path)
    r = pya.Region()
    for li in ly.layer_indexes():
        for top in ly.top_cells():
            r.insert(pya.Region(top.begin_shapes_rec(li)).transformed(pya.ICplxTrans(ly.dbu / 0.001)))
    return r.merged()

def compare_gerber(name, original, ours, scratch):
    try:
        r = our_region(ours)
    except Exception as e:
        row(name, 'gds', 'gerbv', 'DIFFERS', 'ours not read: ' + str(e).split('\n')[0][:90])
        return
    if r.is_empty():
        row(name, 'gds', 'gerbv', 'empty', 'nothing read, nothing to compare')
        return
    inch = 25400.0
    b = r.bbox()
    x0 = math.floor((b.left / 1000 / inch - 0.05) * 100) / 100
    y0 = math.floor((b.bottom / 1000 / inch - 0.05) * 100) / 100
    w = math.ceil((b.right / 1000 / inch + 0.05 - x0) * 100) / 100
    h = math.ceil((b.top / 1000 / inch + 0.05 - y0) * 100) / 100
    dpi = int(min(1000, math.floor(2000 / max(w, h))))
    png = scratch + '.gerbv.png'
    if not gerbv(['-x', 'png', '-o', png, '--origin=%.6f;%.6f' % (x0, y0), '--window_inch=%.6fx%.6f' % (w, h),
                  '--dpi=%d' % dpi, '--border=0', '--background=#FFFFFF', '--foreground=#000000FF', original], png):
        row(name, 'gds', 'gerbv', 'peer-fail', 'gerbv did not render the original')
        return
    # Dark pixels (black on white, no antialiasing) as runs along each row.
    pgm = scratch + '.gerbv.pgm'
    pya.QImage(png).convertToFormat(pya.QImage.Format_Grayscale8).save(pgm, 'PGM')
    data = open(pgm, 'rb').read()
    fields, at = [], 0
    while len(fields) < 4:
        while data[at:at + 1].isspace():
            at += 1
        end = at
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[at:end])
        at = end
    width, height = int(fields[1]), int(fields[2])
    pixels = data[at + 1:]
    dark_bytes = bytes(1 if v < 128 else 0 for v in range(256))
    pixel = inch * 1000 / dpi
    ox, oy = x0 * inch * 1000, y0 * inch * 1000
    dark = pya.Region()
    for y in range(height):
        line = pixels[y * width:(y + 1) * width].translate(dark_bytes)
        top = height - y
        for m in re.finditer(b'\x01+', line):
            dark.insert(pya.Box(round(ox + m.start() * pixel), round(oy + (top - 1) * pixel),
                                round(ox + m.end() * pixel), round(oy + top * pixel)))
    dark.merge()
    # The window clips what lies beyond it in both readings alike.
    window = pya.Region(pya.Box(round(x0 * inch * 1000), round(y0 * inch * 1000),
                                round((x0 + w) * inch * 1000), round((y0 + h) * inch * 1000)))
    r = r & window
    x = (r ^ dark).area() / 1e6
    bound = (perimeter(r) + perimeter(dark)) / 2 * pixel / 1e6
    ours_a, theirs_a = r.area() / 1e6, dark.area() / 1e6
    diff = 'area %.6g um2, gerbv %.6g um2, XOR %.6g um2 (%.2f of a pixel along the edges, %d dpi)' % (
        ours_a, theirs_a, x, x / bound if bound else 0, dpi)
    row(name, 'gds', 'gerbv', 'same' if x <= bound else 'DIFFERS', diff)

def compare_drill(name, original, ours, scratch):
    try:
        r = our_region(ours)
    except Exception as e:
        row(name, 'gds', 'gerbv', 'DIFFERS', 'ours not read: ' + str(e).split('\n')[0][:90])
        return
    out = scratch + '.gerbv.drl'
    if not gerbv(['-x', 'drill', '-o', out, original], out):
        row(name, 'gds', 'gerbv', 'peer-fail', 'gerbv did not read the original')
        return
    inch = 25400000.0
    tools, d, holes = {}, 0.0, []
    for line in open(out):
        line = line.strip()
        if line.startswith('T') and len(line) > 1:
            t, _, c = line[1:].partition('C')
            if c:
                tools[t] = float(c) * inch
            else:
                d = tools.get(t, 0.0)
        elif line.startswith('X'):
            v = []
            for part in line.replace('Y', ' Y').replace('X', ' X').replace('G85', ' ').split():
                if part[0] in 'XY':
                    v.append(float(part[1:]) / 10000 * inch)
            if len(v) in (2, 4):
                holes.append((v[0:2], v[-2:], d))
    # Their holes as polygons of 256 points, slots as a box between two.
    def disc(c, dia):
        return pya.Polygon.ellipse(pya.Box(round(c[0] - dia / 2), round(c[1] - dia / 2), round(c[0] + dia / 2),
                                           round(c[1] + dia / 2)), 256)
    theirs = pya.Region()
    for (a, b, dia) in holes:
        theirs.insert(disc(a, dia))
        if a != b:
            theirs.insert(disc(b, dia))
            theirs.insert(pya.Path([pya.Point(round(a[0]), round(a[1])), pya.Point(round(b[0]), round(b[1]))],
                                   round(dia)).polygon())
    theirs.merge()
    x = (r ^ theirs).area() / 1e6
    # gerbv's export rounds to a ten-thousandth of an inch (2540 nm): every
    # edge may move by that much.
    bound = (perimeter(r) + perimeter(theirs)) / 2 * 2540 / 1e6
    ly = pya.Layout()
    ly.read(ours)
    polygons = 0
    for li in ly.layer_indexes():
        for top in ly.top_cells():
            polygons += pya.Region(top.begin_shapes_rec(li)).count()
    diff = '%d holes, ours %d shapes; area %.6g um2, gerbv %.6g um2, XOR %.6g um2 (%.2f of the rounding bound)' % (
        len(holes), polygons, r.area() / 1e6, theirs.area() / 1e6, x, x / bound if bound else 0)
    row(name, 'gds', 'gerbv', 'same' if x <= bound and polygons == len(holes) else 'DIFFERS', diff)

for line in open(jobs):
    f = line.rstrip('\n').split('\t')
    kind, name, original = f[0], f[1], f[2]
    if kind == 'fail':
        row(name, f[3], 'vorbench', 'DIFFERS', f[4])
        continue
    if kind == 'layout':
        o = Reading(original)
        own, gds = f[3], f[4]
        names = layer_map(os.path.splitext(gds)[0] + '.map')
        if o.error:
            row(name, '-', 'klayout', 'peer-fail', 'klayout cannot read the original: ' + o.error)
            if own == '-':
                continue
            # Our two files against each other at least, our names to the
            # numbers in our GDS-II file.
            o = Reading(gds)
            if o.error:
                continue
            name += ' (our gds)'
            names = {v: k for k, v in names.items()}
            gds = '-'
        known = {k for l, t in o.cells.values() for k in l} | {t[0] for l, ts in o.cells.values() for t in ts}
        keys = {k: v for k, v in names.items() if v in known and k not in known}
        # Names in DXF tables hold no blanks: ours come back with "_".
        blanks = {k.replace(' ', '_'): k for k in known if ' ' in k}
        for fmt, ours in ((os.path.splitext(own)[1][1:], own), ('gds', gds)):
            if ours != '-':
                compare_klayout(name, fmt, o, ours, dict(keys, **blanks) if fmt == 'dxf' else keys)
    elif kind == 'ezdxf':
        compare_ezdxf(name, f[2], f[3])
    elif kind == 'gerber':
        compare_gerber(name, original, f[3], f[4])
    elif kind == 'drill':
        compare_drill(name, original, f[3], f[4])

same = sum(1 for r in rows if r[3] == 'same')
print('%d lines: %d same, %d known differences, %d differ, %d the peer could not read, %d empty' % (
    len(rows), same, sum(1 for r in rows if r[3] == 'known'), sum(1 for r in rows if r[3] == 'DIFFERS'),
    sum(1 for r in rows if r[3] == 'peer-fail'), sum(1 for r in rows if r[3] == 'empty')))
open(status, 'w').write('1' if any(r[3] == 'DIFFERS' for r in rows) else '0')
PY

start=$(date +%s.%N)
: > "$work/jobs"
export QT_QPA_PLATFORM=offscreen
for file in "$samples"/*/*; do
    name=$(basename "$file")
    case ${name##*.} in
    cif | gds | oas | dxf) own=${name##*.} ;;
    gbx) own=gerber ;;
    exc | drl) own=drill ;;
    *) continue ;;
    esac
    dir=$work/$name
    mkdir -p "$dir"
    outputs=()
    case $own in gerber | drill | gds) ;; *) outputs+=("ours.$own") ;; esac
    outputs+=(ours.gds)
    failed=
    for out in "${outputs[@]}"; do
        if ! limited 120 "$vorbench" convert "$file" "$dir/$out" > "$dir/$out.log" 2>&1 || [ ! -s "$dir/$out" ]; then
            printf 'fail\t%s\t%s\t%s\t%s\n' "$name" "$file" "${out#ours.}" \
                "vorbench convert failed: $(grep -v '^seconds=' "$dir/$out.log" | tr '\n' ' ' | cut -c1-120)" >> "$work/jobs"
            failed=1
        fi
    done
    [ -n "$failed" ] && continue
    case $own in
    gerber) printf 'gerber\t%s\t%s\t%s\t%s\n' "$name" "$file" "$dir/ours.gds" "$dir/peer" >> "$work/jobs" ;;
    drill) printf 'drill\t%s\t%s\t%s\t%s\n' "$name" "$file" "$dir/ours.gds" "$dir/peer" >> "$work/jobs" ;;
    *)
        mine=$dir/ours.$own
        [ "$own" = gds ] && mine=-
        printf 'layout\t%s\t%s\t%s\t%s\n' "$name" "$file" "$mine" "$dir/ours.gds" >> "$work/jobs"
        if [ "$own" = dxf ]; then
            if limited 300 /usr/bin/python3 "$work/ezdxf_shapes.py" "$file" "$dir/ezdxf-original.txt" > "$dir/ezdxf.log" 2>&1 &&
                limited 300 /usr/bin/python3 "$work/ezdxf_shapes.py" "$dir/ours.dxf" "$dir/ezdxf-ours.txt" >> "$dir/ezdxf.log" 2>&1; then
                printf 'ezdxf\t%s\t%s\t%s\n' "$name" "$dir/ezdxf-original.txt" "$dir/ezdxf-ours.txt" >> "$work/jobs"
            else
                printf 'fail\t%s\t%s\tdxf\tezdxf failed: %s\n' "$name" "$file" "$(tail -n 1 "$dir/ezdxf.log")" >> "$work/jobs"
            fi
        fi
        ;;
    esac
done

printf '%-42s %-5s %-8s %-8s %s\n' file fmt peer result difference
# klayout's warnings of what it reads go to a log of their own.
limited 1800 klayout -b -rd "jobs=$work/jobs" -rd "status=$work/status" -r "$work/compare.py" 2> "$work/klayout.log" |
    awk -v warnings="$work/warnings.log" '/^Warning: / { print >> warnings; next } { print; fflush() }'
printf 'load average %s, %s seconds\n' "$(cut -d' ' -f1-3 /proc/loadavg)" \
    "$(echo "$(date +%s.%N) - $start" | bc)"
if [ ! -s "$work/status" ]; then
    echo "the comparison stopped early:" >&2
    tail -n 5 "$work/klayout.log" >&2
    exit 2
fi
exit "$(cat "$work/status")"
