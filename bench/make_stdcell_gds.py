#!/usr/bin/env python3
"""Writes a GDS-II standard-cell block for `vorbench draw`: CELLS cells
(50) of 20 boxes on 10 layers and one label each, all 2000 nm high and
400 to 4000 nm wide; the top places them side by side in ROWS rows (400)
of PER_ROW placements (500), every other row mirrored about its axis so
that neighbouring rows share their supply edge. No two placements meet
the same place.
    make_stdcell_gds.py OUT.gds [CELLS] [ROWS] [PER_ROW]"""
import random
import struct
import sys

from make_pile_gds import ints16, ints32, library, record, structure, text, write

HEIGHT = 2000


def boundary(layer, x0, y0, x1, y1):
    return (record(0x0800) + record(0x0D02, ints16(layer)) + record(0x0E02, ints16(0))
            + record(0x1003, ints32(x0, y0, x1, y0, x1, y1, x0, y1, x0, y0)) + record(0x1100))


def label(layer, x, y, s):
    return (record(0x0C00) + record(0x0D02, ints16(layer)) + record(0x1602, ints16(0))
            + record(0x1003, ints32(x, y)) + record(0x1906, text(s)) + record(0x1100))


def sref(name, x, y, mirrored):
    flags = record(0x1A01, struct.pack(">H", 0x8000)) if mirrored else b""
    return record(0x0A00) + record(0x1206, text(name)) + flags + record(0x1003, ints32(x, y)) + record(0x1100)


def main():
    out = sys.argv[1]
    cells = int(sys.argv[2]) if len(sys.argv) > 2 else 50
    rows = int(sys.argv[3]) if len(sys.argv) > 3 else 400
    per_row = int(sys.argv[4]) if len(sys.argv) > 4 else 500
    random.seed(3)
    g = library("STDCELLS")
    widths = []
    for c in range(cells):
        width = random.randrange(400, 4001, 100)
        widths.append(width)
        body = b""
        for i in range(20):
            layer = 1 + i % 10
            x0 = random.randrange(0, width - 100, 10)
            y0 = random.randrange(0, HEIGHT - 100, 10)
            x1 = random.randrange(x0 + 50, min(width, x0 + 1500) + 1, 10)
            y1 = random.randrange(y0 + 50, min(HEIGHT, y0 + 1500) + 1, 10)
            body += boundary(layer, x0, y0, x1, y1)
        body += label(1 + c % 10, width // 2, HEIGHT // 2, "C%d" % c)
        g += structure("C%d" % c, body)
    top = []
    for r in range(rows):
        x = 0
        mirrored = r % 2 == 1
        # A mirrored row is turned over about its top edge, where the next
        # row starts.
        y = (r + 1) * HEIGHT if mirrored else r * HEIGHT
        for _ in range(per_row):
            c = random.randrange(cells)
            top.append(sref("C%d" % c, x, y, mirrored))
            x += widths[c]
    g += structure("TOP", b"".join(top))
    write(out, g)


if __name__ == "__main__":
    main()
