#!/bin/bash
# Reads every sample file of other tools with vorbench, writes it in its own
# format, as OASIS and as GDS-II (Gerber and drill files: as GDS-II, and
# written back through Export layer), and has the peers read the original
# and our files:
#     taskset -c 0-3 bench/peer_roundtrip.sh [VORBENCH]
# VORBENCH defaults to build/bin/vorbench beside this folder, the samples to
# tests/data/samples (SAMPLES=DIR for others); besides them klayout and
# ezdxf write layouts of placements of every kind (make_peer_placements.py),
# which take part like the samples. KEEP=DIR keeps the written files and
# the peers' pictures there. Prints one line per file, format and
# peer: the result and the difference.
#   CIF, GDS-II, OASIS, DXF: klayout reads the original and each of our files
#     and compares the cells by name, per cell and layer the shape count, the
#     merged area and the texts (string and place), per cell the elements it
#     places of each other cell (an array counted element by element), and
#     per layer the area where the flattened top cells differ (XOR). Our
#     layers come back by the names of the layer map written beside our
#     GDS-II file, so CIF layers line up by name. klayout stops at a CIF
#     label that names its layer after the place (Magic's "94 name x y
#     layer;"): it reads a copy that sets the layer with an L command
#     instead.
#   DXF: ezdxf reads the original and our DXF file; per layer the areas its
#     closed geometry covers, their XOR (merged by klayout), the texts and the
#     extents, with the entities by type and layer shown; and ezdxf's reading
#     of the original against our GDS-II file (our reading).
#   Gerber: gerbv's picture of the original (at most 1000 dpi and 2000
#     pixels a side) against klayout's reading of our GDS-II file, and against
#     gerbv's picture of our Gerber file (which is also held against our
#     reading): the dark areas and their XOR.
#   Drill: gerbv's own drill export of the original, its holes as circles
#     and slots, against klayout's reading of our GDS-II file; and gerbv's
#     export of our drill file hole by hole against the original's and
#     against our reading (place and diameter).
# A line is "same" when the XOR stays within the rounding of every edge by
# half a step of the finer grid (the original's or 1 nm; for ezdxf 1 nm at
# the DXF dialog's default of a micrometre per unit), by a pixel of gerbv's
# picture, or by gerbv's drill export's ten-thousandth of an inch (a
# thousandth for its tool diameters); "known"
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
# per polygon ("P layer group rule x y x y ...", drawing units), its texts
# ("T layer string x y"), its entities by type and layer ("E type layer
# count") and the extents of the model space ("X xmin ymin xmax ymax").
import collections
import sys
import ezdxf
from ezdxf import bbox, path as ep, disassemble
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
        # The trace is built in the entity's own coordinate system, which a
        # mirrored block reference turns over.
        ocs = e.ocs()
        for poly in TraceBuilder.from_polyline(e).polygons():
            put(layer, group, 'nonzero', [ocs.to_wcs(p) for p in poly])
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
for (t, layer), n in sorted(collections.Counter((e.dxftype(), e.dxf.layer) for e in doc.modelspace()).items()):
    out.write('E\t%s\t%s\t%d\n' % (t, layer, n))
box = bbox.extents(doc.modelspace())
if box.has_data:
    out.write('X\t%.12g\t%.12g\t%.12g\t%.12g\n' % (box.extmin[0], box.extmin[1], box.extmax[0], box.extmax[1]))
out.write('AUDIT\t%d\n' % len(doc.audit().errors))
PY

cat > "$work/compare.py" <<'PY'
# Run by klayout: compares each line of the job list and prints the table.
import math
import os
import re
import subprocess
import sys
import pya
sys.dont_write_bytecode = True
sys.path.insert(0, bench)
from cif_peer_labels import labels_with_layers

# Differences whose cause is known, by file, format and peer: the reason is
# printed after the figures, and the line counts as "known".
KNOWN = {
    ('dxf2_au.dxf', 'dxf', 'klayout'):
        'the wide polyline is read as a wire, whose outer corner is round (our DXF file writes its outline; '
        'GDS-II keeps it as a path, which klayout mitres); the original mitres the bend',
    ('dxf2_au.dxf', 'dxf', 'ezdxf'): 'as above',
    ('issue_1422a.dxf', 'dxf', 'ezdxf'):
        'each spline carries a lineweight (370) of 9, which our reading makes the width of a wire along the '
        'curve (9 drawing units), where ezdxf fills the closed curve; the wires\' centre lines lie within 1 nm of '
        'ezdxf\'s curves',
    ('issue_1422a.dxf', 'gds', 'ezdxf'): 'as above',
    ('issue_1422a.dxf', 'oas', 'klayout'): 'as above',
    ('issue_1173.dxf', 'oas', 'klayout'): 'as above',
    ('issue_1173.dxf', 'gds', 'klayout'):
        'klayout reads the two concentric circles as one ring; ezdxf and we read two filled circles',
    ('issue_1422a.dxf', 'dxf', 'klayout'):
        'our reading makes each spline a wire along the curve as wide as its lineweight (9 drawing units); '
        'klayout fills the closed curves (the large one 4.15 um2 smaller than ezdxf, the small one inside it '
        'to a point)',
    ('issue_1422a.dxf', 'gds', 'klayout'): 'as above',
    ('t2.3.oas', 'oas', 'vorbench'):
        'the file mixes implicit and explicit CELLNAME records, which OASIS forbids: the reader stops there with '
        'its message, before any cell (klayout refuses the file too)',
    ('t2.3.oas', 'gds', 'vorbench'): 'as above',
    ('t2.5.oas', 'oas', 'vorbench'):
        'a cell is given by a number no CELLNAME names: the reader says the file is damaged and the layout is '
        'saved only when asked (klayout refuses the file)',
    ('t2.5.oas', 'gds', 'vorbench'): 'as above',
    ('t12.1.oas', 'gds', 'klayout'):
        'GDS-II has no circle: each becomes its outline of 72 nodes from angle 0 on the 1 nm grid (0.17 % under '
        'the true area), where klayout makes its own polygon of the round path (0.5 % over it at 1 nm)',
    ('test-aperture-rectangle-1.gbx', 'gbr', 'gerbv'): 'as above',
    ('test-aperture-obround-1.gbx', 'gbr', 'gerbv'): 'as above',
    ('test-circular-interpolation-1.gbx', 'gbr', 'gerbv'): 'as above',
    ('test-image-justify-1.gbx', 'gbr', 'gerbv'): 'as above',
    ('test-image-polarity-1.gbx', 'gbr', 'gerbv'): 'as above',
    ('test-layer-knockout-2.gbx', 'gbr', 'gerbv'): 'as above',
    ('LimeSDR-QPCIe_1v2-RoundHoles.drl', 'drl', 'gerbv'): 'as above; against our reading every hole is there',
    ('test-drill-trailing-zero-suppression.exc', 'drl', 'gerbv'):
        'as above; against our reading every hole is there',
    ('test-drill-slot-drilled-g85.exc', 'drl', 'gerbv'):
        'the slot is read as a wire; the drill writer writes circles and rings only and says it left out '
        'the other shapes',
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
    ('kl-placements.cif', 'cif', 'klayout'):
        'klayout writes a path\'s end type in a command of its own before the wire ("98 0": flush ends), one of '
        'the commands CIF leaves to users, which our reader passes over: the wire gets CIF\'s round ends (our '
        'CIF file, without that command, klayout reads with square ends)',
    ('kl-placements.cif', 'oas', 'klayout'): 'as above',
    ('kl-placements.cif', 'gds', 'klayout'): 'as above',
    ('kl-placements.dxf', 'dxf', 'klayout'):
        'each TEXT is read as a text object, whose glyph outlines are shapes of its layer (the writers write the '
        'outlines, no text); the wide path is read as a wire whose outer corner is round (our DXF file writes its '
        'outline), where the original mitres the bend',
    ('kl-placements.dxf', 'oas', 'klayout'):
        'each TEXT is read as a text object, whose glyph outlines are shapes of its layer (the writers write the '
        'outlines, no text)',
    ('kl-placements.dxf', 'gds', 'klayout'): 'as above',
    ('kl-placements.dxf', 'dxf', 'ezdxf'):
        'each TEXT is read as a text object of glyph outlines (no text written, the extents lose its height); the '
        'wide path\'s outer corner is round in our DXF file',
    ('ez-inserts.dxf', 'dxf', 'klayout'):
        'each TEXT is read as a text object, whose glyph outlines are shapes of its layer (the writers write the '
        'outlines, no text)',
    ('ez-inserts.dxf', 'oas', 'klayout'): 'as above',
    ('ez-inserts.dxf', 'gds', 'klayout'):
        'as above; and GDS-II has no circle: each becomes its outline of 72 nodes, where klayout makes its own '
        'polygon of the circle',
    ('ez-inserts.dxf', 'dxf', 'ezdxf'):
        'each TEXT is read as a text object of glyph outlines (no text written); the grid insert comes back as its '
        'twelve inserts',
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
        # The elements each cell places of each other, arrays counted
        # element by element (formats keep arrays differently).
        self.places = {}
        for cell in ly.each_cell():
            placed = {}
            for inst in cell.each_inst():
                child = ly.cell(inst.cell_index).name
                placed[child] = placed.get(child, 0) + inst.cell_inst.size()
            self.places[cell.name] = placed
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
        theirs.places[alone_o[0]] = theirs.places.pop(alone_t[0])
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
    shapes = texts = places = 0
    for cell in sorted(names_o & names_t):
        (lo, to), (lt, tt) = o.cells[cell], theirs.cells[cell]
        if o.places[cell] != theirs.places[cell]:
            places += 1
            if places <= 2:
                diff.append('%s places %s, became %s' % (cell, sorted(o.places[cell].items())[:3],
                                                         sorted(theirs.places[cell].items())[:3]))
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
    if places > 2:
        diff.append('%d cells with other placements' % places)
    flat, worst = compare_flat(o.flat, theirs.flat, grid)
    diff += flat
    total = sum(len(l) for l, t in o.cells.values())
    diff += ['(%s)' % n for n in notes] if diff else []
    ntexts = sum(len(t) for l, t in o.cells.values())
    nplaced = sum(sum(p.values()) for p in o.places.values())
    row(name, fmt, 'klayout', 'DIFFERS' if diff else 'same',
        '; '.join(diff) if diff else '%d cells, %d cell layers, %d texts, %d placed, flat XOR %.2f of the grid bound%s'
        % (len(names_o), total, ntexts, nplaced, worst, ''.join('; ' + n for n in notes)))

def dxf_grid(*paths):
    """The grid the polygons of ezdxf_shapes.py's files are compared on, in
    drawing units: a millionth, coarser where the coordinates would not fit
    klayout's 32-bit points (still ten times finer than the rounding)."""
    reach = 0.0
    for path in paths:
        for line in open(path, encoding='utf-8'):
            f = line.rstrip('\n').split('\t')
            if f[0] == 'X' and len(f) == 5:
                reach = max([reach] + [abs(float(x)) for x in f[1:]])
    grid = 1e-6
    while reach / grid > 1e9 and grid < 1e-4:
        grid *= 10
    return grid

class DxfReading:
    """A DXF file as ezdxf_shapes.py wrote it: per layer the merged closed
    geometry (on `grid` drawing units), the texts, the entities by type and
    layer, the extents and ezdxf's audit errors."""
    def __init__(self, path, grid):
        groups, texts, self.entities, self.extents, self.audit = {}, [], {}, None, None
        for line in open(path, encoding='utf-8'):
            f = line.rstrip('\n').split('\t')
            if f[0] == 'P' and len(f) >= 5:
                v = [float(x) for x in f[4].split()]
                pts = [pya.Point(round(v[i] / grid), round(v[i + 1] / grid)) for i in range(0, len(v) - 1, 2)]
                if len(pts) >= 3:
                    groups.setdefault((f[1], int(f[2]), f[3]), []).append(pya.Polygon(pts, True))
            elif f[0] == 'T' and len(f) >= 5:
                texts.append((f[1], f[2], round(float(f[3]), 6), round(float(f[4]), 6)))
            elif f[0] == 'E' and len(f) == 4:
                self.entities.setdefault(f[2], {})[f[1]] = int(f[3])
            elif f[0] == 'X' and len(f) == 5:
                self.extents = [float(x) for x in f[1:]]
            elif f[0] == 'AUDIT':
                self.audit = int(f[1])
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
        self.layers = {k: v.merged() for k, v in layers.items()}
        self.texts = sorted(texts)

def entity_table(entities):
    return ' '.join('%s:%s' % (layer, ','.join('%s %d' % tn for tn in sorted(types.items())))
                    for layer, types in sorted(entities.items()))

def compare_ezdxf(name, original, ours, gds):
    grid = dxf_grid(original, ours)
    o, t = DxfReading(original, grid), DxfReading(ours, grid)
    # Names in DXF tables hold no blanks: ours come back with "_".
    blanks = {k.replace(' ', '_'): k for k in o.layers if ' ' in k}
    b = {blanks.get(k, k): v for k, v in t.layers.items()}
    tb = sorted((blanks.get(x[0], x[0]),) + x[1:] for x in t.texts)
    # Drawing units, compared on the grid of our reading (1 nm at the
    # dialog's default of a micrometre per unit); the polygons keep the
    # finer grid of dxf_grid.
    diff, worst = compare_flat(o.layers, b, grid, 1e-3)
    diff = [d.replace('um2', 'unit2') for d in diff]
    if o.texts != tb:
        diff.append('texts: %d became %d, e.g. %s -> %s' % (len(o.texts), len(tb),
                                                            [x for x in o.texts if x not in tb][:2],
                                                            [x for x in tb if x not in o.texts][:2]))
    if t.audit:
        diff.append('ezdxf audit: %d errors in ours' % t.audit)
    # The extents: every edge may move by the rounding to our grid.
    if (o.extents is None) != (t.extents is None) or \
            (o.extents and max(abs(x - y) for x, y in zip(o.extents, t.extents)) > 1e-3):
        diff.append('extents %s became %s' % (o.extents, t.extents))
    # Entities: our writer writes its own kinds of entity (a polygon for a
    # solid, a polyline for a spline), so the counts are shown, not compared.
    counts = 'entities %s -> %s' % (entity_table(o.entities), entity_table(t.entities))
    area = sum(r.area() for r in o.layers.values()) * grid * grid
    row(name, 'dxf', 'ezdxf', 'DIFFERS' if diff else 'same',
        '; '.join(diff + [counts]) if diff else '%d layers, %.6g unit2, %d texts, XOR %.2f of the grid bound, '
        'extents %s; %s' % (len(o.layers), area, len(o.texts), worst, o.extents, counts))
    # Our reading: ezdxf's geometry of the original against our GDS-II file,
    # our layers by the names of its layer map.
    names = layer_map(os.path.splitext(gds)[0] + '.map')
    ly = pya.Layout()
    ly.read(gds)
    ours_layers = {}
    for li in ly.layer_indexes():
        key = names.get(info_key(ly.get_info(li)), info_key(ly.get_info(li)))
        key = blanks.get(key, key)
        for top in ly.top_cells():
            ours_layers.setdefault(key, pya.Region()).insert(
                pya.Region(top.begin_shapes_rec(li)).transformed(pya.ICplxTrans(ly.dbu / grid)))
    ours_layers = {k: v.merged() for k, v in ours_layers.items() if not v.is_empty()}
    diff, worst = compare_flat(o.layers, ours_layers, grid, 1e-3)
    diff = [d.replace('um2', 'unit2') for d in diff]
    row(name, 'gds', 'ezdxf', 'DIFFERS' if diff else 'same',
        '; '.join(diff) if diff else '%d layers, %.6g unit2, XOR %.2f of the grid bound'
        % (len(o.layers), area, worst))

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

def gerbv_dark(path, png, x0, y0, w, h, dpi):
    """gerbv's picture of a Gerber file in the window (inches) as the region
    of its dark pixels in nanometres, or None when gerbv drew nothing."""
    if not gerbv(['-x', 'png', '-o', png, '--origin=%.6f;%.6f' % (x0, y0), '--window_inch=%.6fx%.6f' % (w, h),
                  '--dpi=%d' % dpi, '--border=0', '--background=#FFFFFF', '--foreground=#000000FF', path], png):
        return None
    # Dark pixels (black on white, no antialiasing) as runs along each row.
    pgm = png[:-4] + '.pgm'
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
    inch = 25400.0
    pixel = inch * 1000 / dpi
    ox, oy = x0 * inch * 1000, y0 * inch * 1000
    dark = pya.Region()
    for y in range(height):
        line = pixels[y * width:(y + 1) * width].translate(dark_bytes)
        top = height - y
        for m in re.finditer(b'\x01+', line):
            dark.insert(pya.Box(round(ox + m.start() * pixel), round(oy + (top - 1) * pixel),
                                round(ox + m.end() * pixel), round(oy + top * pixel)))
    return dark.merged()

def compare_gerber(name, original, ours, scratch, written):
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
    pixel = inch * 1000 / dpi
    dark = gerbv_dark(original, scratch + '.gerbv.png', x0, y0, w, h, dpi)
    if dark is None:
        row(name, 'gds', 'gerbv', 'peer-fail', 'gerbv did not render the original')
        return
    # The window clips what lies beyond it in both readings alike.
    window = pya.Region(pya.Box(round(x0 * inch * 1000), round(y0 * inch * 1000),
                                round((x0 + w) * inch * 1000), round((y0 + h) * inch * 1000)))
    r = r & window
    def against(fmt, mine, what):
        x = (mine ^ dark).area() / 1e6
        bound = (perimeter(mine) + perimeter(dark)) / 2 * pixel / 1e6
        diff = 'area %.6g um2%s, gerbv %.6g um2, XOR %.6g um2 (%.2f of a pixel along the edges, %d dpi)' % (
            mine.area() / 1e6, what, dark.area() / 1e6, x, x / bound if bound else 0, dpi)
        row(name, fmt, 'gerbv', 'same' if x <= bound else 'DIFFERS', diff)
    against('gds', r, '')
    # Our Gerber file drawn by gerbv in the same window against its picture
    # of the original.
    if written != '-':
        mine = gerbv_dark(written, scratch + '.ours.png', x0, y0, w, h, dpi)
        if mine is None:
            row(name, 'gbr', 'gerbv', 'DIFFERS', 'gerbv did not render our Gerber file')
        else:
            # And against our reading: what the file holds of what we read.
            x = (mine ^ r).area() / 1e6
            bound = (perimeter(mine) + perimeter(r)) / 2 * pixel / 1e6
            against('gbr', mine, ' (ours drawn by gerbv; against our reading XOR %.2f of a pixel along the edges)'
                    % (x / bound if bound else 0))

def gerbv_holes(path, out):
    """The holes of a drill file as gerbv exports them again: (start, end,
    diameter) in nanometres, the end equal to the start but for slots; None
    when gerbv could not read the file."""
    if not gerbv(['-x', 'drill', '-o', out, path], out):
        return None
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
    return holes

# gerbv's drill export rounds places to a ten-thousandth of an inch (2540
# nm) and tool diameters to a thousandth (half of it either way).
GERBV_STEP = 2540.0
GERBV_TOOL = 12700.0
# Our drill tools stand for diameters in steps of 0.1 mm.
TOOL_STEP = 100000.0

def compare_drill(name, original, ours, scratch, written):
    try:
        r = our_region(ours)
    except Exception as e:
        row(name, 'gds', 'gerbv', 'DIFFERS', 'ours not read: ' + str(e).split('\n')[0][:90])
        return
    holes = gerbv_holes(original, scratch + '.gerbv.drl')
    if holes is None:
        row(name, 'gds', 'gerbv', 'peer-fail', 'gerbv did not read the original')
        return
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
    # Every edge may move by gerbv's rounding.
    bound = (perimeter(r) + perimeter(theirs)) / 2 * GERBV_STEP / 1e6
    ly = pya.Layout()
    ly.read(ours)
    polygons = 0
    for li in ly.layer_indexes():
        for top in ly.top_cells():
            polygons += pya.Region(top.begin_shapes_rec(li)).count()
    diff = '%d holes, ours %d shapes; area %.6g um2, gerbv %.6g um2, XOR %.6g um2 (%.2f of the rounding bound)' % (
        len(holes), polygons, r.area() / 1e6, theirs.area() / 1e6, x, x / bound if bound else 0)
    row(name, 'gds', 'gerbv', 'same' if x <= bound and polygons == len(holes) else 'DIFFERS', diff)
    if written == '-':
        return
    # Our drill file read by gerbv: every hole of the original at its place
    # (within gerbv's rounding of both), its diameter within the rounding or
    # raised to the next tool.
    mine = gerbv_holes(written, scratch + '.ours.drl')
    if mine is None and not holes and not any(l.startswith('X') for l in open(written)):
        mine = []
    if mine is None:
        row(name, 'drl', 'gerbv', 'DIFFERS', 'gerbv did not read our drill file')
        return
    lost, worst = match_holes(holes, mine)
    # Where gerbv misreads the original, our own reading (the circles of our
    # GDS-II file) shows whether the file holds what we read.
    ours_holes = []
    for p in r.each():
        box = p.bbox()
        c = box.center()
        ours_holes.append(([c.x, c.y], [c.x, c.y], box.width()))
    lost_ours, worst_ours = match_holes(ours_holes, mine)
    text = '%d holes (%d slots), ours %d; %d not found%s; diameters %.4g mm to %.4g mm off; ' \
           'against our reading %d not found, diameters %.4g to %.4g mm off' % (
               len(holes), sum(1 for a, b, d in holes if a != b), len(mine), len(lost),
               ' e.g. at (%.4f, %.4f) mm' % (lost[0][0] / 1e6, lost[0][1] / 1e6) if lost else '',
               worst[0] / 1e6, worst[1] / 1e6, len(lost_ours), worst_ours[0] / 1e6, worst_ours[1] / 1e6)
    if lost or len(mine) != len(holes):
        result = 'DIFFERS'
    elif -2 * GERBV_TOOL <= worst[0] and worst[1] <= 2 * GERBV_TOOL:
        result = 'same'
    elif -2 * GERBV_TOOL <= worst[0] and worst[1] <= TOOL_STEP + 2 * GERBV_TOOL:
        result = 'known'
        text += ' -- our drill tools stand for diameters in steps of 0.1 mm (T1 to T40), a hole takes the ' \
                'next tool up; every hole keeps its place'
    else:
        result = 'DIFFERS'
    row(name, 'drl', 'gerbv', result, text)

def match_holes(holes, mine):
    """The holes of `holes` that `mine` does not hold at their place (within
    gerbv's rounding), and the least and greatest diameter difference
    (ours less theirs) of those found."""
    grid = {}
    for i, (a, b, dia) in enumerate(mine):
        grid.setdefault((round(a[0] / GERBV_STEP), round(a[1] / GERBV_STEP)), []).append(i)
    used, lost, low, high = set(), [], 0.0, 0.0
    for (a, b, dia) in holes:
        kx, ky = round(a[0] / GERBV_STEP), round(a[1] / GERBV_STEP)
        found = None
        for dx in (-1, 0, 1):
            for dy in (-1, 0, 1):
                for i in grid.get((kx + dx, ky + dy), []):
                    if i not in used and (found is None or abs(mine[i][2] - dia) < abs(mine[found][2] - dia)):
                        found = i
        if found is None or (mine[found][1] != mine[found][0]) != (a != b):
            lost.append(a)
            continue
        used.add(found)
        low, high = min(low, mine[found][2] - dia), max(high, mine[found][2] - dia)
    return lost, (low, high)

def peer_copy(path, scratch):
    """The file klayout is given for the original, and a note when it is a
    copy (cif_peer_labels.py)."""
    if not path.lower().endswith('.cif'):
        return path, None
    copy = os.path.join(scratch, 'peer-' + os.path.basename(path))
    changed = labels_with_layers(path, copy)
    if not changed:
        return path, None
    return copy, 'klayout given the %d labels\' layers as L commands' % changed

for line in open(jobs):
    f = line.rstrip('\n').split('\t')
    kind, name, original = f[0], f[1], f[2]
    if kind == 'fail':
        row(name, f[3], 'vorbench', 'DIFFERS', f[4])
        continue
    if kind == 'layout':
        own, gds, oas = f[3], f[4], f[5]
        peer, note = peer_copy(original, os.path.dirname(gds))
        o = Reading(peer)
        names = layer_map(os.path.splitext(gds)[0] + '.map')
        if o.error:
            row(name, '-', 'klayout', 'peer-fail', 'klayout cannot read the original: ' + o.error)
            # Our files against each other at least, our names to the
            # numbers in our GDS-II file.
            o = Reading(gds)
            if o.error:
                continue
            name += ' (our gds)'
            names = {v: k for k, v in names.items()}
            gds = '-'
        elif note:
            name += ' (%s)' % note
        known = {k for l, t in o.cells.values() for k in l} | {t[0] for l, ts in o.cells.values() for t in ts}
        keys = {k: v for k, v in names.items() if v in known and k not in known}
        # Names in DXF tables hold no blanks: ours come back with "_".
        blanks = {k.replace(' ', '_'): k for k in known if ' ' in k}
        for fmt, ours in ((os.path.splitext(own)[1][1:], own), ('oas', oas), ('gds', gds)):
            if ours != '-':
                compare_klayout(name, fmt, o, ours, dict(keys, **blanks) if fmt == 'dxf' else keys)
    elif kind == 'ezdxf':
        compare_ezdxf(name, f[2], f[3], f[4])
    elif kind == 'gerber':
        compare_gerber(name, original, f[3], f[4], f[5])
    elif kind == 'drill':
        compare_drill(name, original, f[3], f[4], f[5])

same = sum(1 for r in rows if r[3] == 'same')
print('%d lines: %d same, %d known differences, %d differ, %d the peer could not read, %d empty' % (
    len(rows), same, sum(1 for r in rows if r[3] == 'known'), sum(1 for r in rows if r[3] == 'DIFFERS'),
    sum(1 for r in rows if r[3] == 'peer-fail'), sum(1 for r in rows if r[3] == 'empty')))
open(status, 'w').write('1' if any(r[3] == 'DIFFERS' for r in rows) else '0')
PY

start=$(date +%s.%N)
: > "$work/jobs"
export QT_QPA_PLATFORM=offscreen
# Files the peers write on the spot: placements of every kind.
made=$work/made
if ! limited 300 klayout -b -rd "out=$made" -r "$here/make_peer_placements.py" > "$work/made.log" 2>&1; then
    echo "the peers could not write their files:" >&2
    tail -n 3 "$work/made.log" >&2
    exit 2
fi
for file in "$samples"/*/* "$made"/*/*; do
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
    case $own in gerber | drill | gds | oas) ;; *) outputs+=("ours.$own") ;; esac
    case $own in gerber | drill) ;; *) outputs+=(ours.oas) ;; esac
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
    gerber | drill)
        # The layer written back by Export layer, as the editor writes it.
        [ $own = gerber ] && written=$dir/ours.gbr || written=$dir/ours.drl
        if ! limited 120 "$vorbench" export "$file" "$written" > "$written.log" 2>&1 || [ ! -s "$written" ]; then
            printf 'fail\t%s\t%s\t%s\t%s\n' "$name" "$file" "${written##*.}" \
                "vorbench export failed: $(tr '\n' ' ' < "$written.log" | cut -c1-120)" >> "$work/jobs"
            written=-
        fi
        printf '%s\t%s\t%s\t%s\t%s\t%s\n' $own "$name" "$file" "$dir/ours.gds" "$dir/peer" "$written" >> "$work/jobs"
        ;;
    *)
        mine=$dir/ours.$own
        case $own in gds | oas) mine=- ;; esac
        printf 'layout\t%s\t%s\t%s\t%s\t%s\n' "$name" "$file" "$mine" "$dir/ours.gds" "$dir/ours.oas" >> "$work/jobs"
        if [ "$own" = dxf ]; then
            if limited 300 /usr/bin/python3 "$work/ezdxf_shapes.py" "$file" "$dir/ezdxf-original.txt" > "$dir/ezdxf.log" 2>&1 &&
                limited 300 /usr/bin/python3 "$work/ezdxf_shapes.py" "$dir/ours.dxf" "$dir/ezdxf-ours.txt" >> "$dir/ezdxf.log" 2>&1; then
                printf 'ezdxf\t%s\t%s\t%s\t%s\n' "$name" "$dir/ezdxf-original.txt" "$dir/ezdxf-ours.txt" "$dir/ours.gds" >> "$work/jobs"
            else
                printf 'fail\t%s\t%s\tdxf\tezdxf failed: %s\n' "$name" "$file" "$(tail -n 1 "$dir/ezdxf.log")" >> "$work/jobs"
            fi
        fi
        ;;
    esac
done

printf '%-42s %-5s %-8s %-8s %s\n' file fmt peer result difference
# klayout's warnings of what it reads go to a log of their own.
limited 1800 klayout -b -rd "jobs=$work/jobs" -rd "status=$work/status" -rd "bench=$here" -r "$work/compare.py" 2> "$work/klayout.log" |
    awk -v warnings="$work/warnings.log" '/^Warning: / { print >> warnings; next } { print; fflush() }'
printf 'load average %s, %s seconds\n' "$(cut -d' ' -f1-3 /proc/loadavg)" \
    "$(echo "$(date +%s.%N) - $start" | bc)"
if [ ! -s "$work/status" ]; then
    echo "the comparison stopped early:" >&2
    tail -n 5 "$work/klayout.log" >&2
    exit 2
fi
exit "$(cat "$work/status")"
