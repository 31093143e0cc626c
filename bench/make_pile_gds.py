#!/usr/bin/env python3
"""Writes a GDS-II pile of nested arrays for `vorbench draw`:
cell L<levels> is one box of SIDE nm on each of layers 1 to LAYERS (1 by
default); each cell Li above it is a
10 x 10 array of L(i+1) at PITCH nm, the pitch growing by STRETCH a level
downwards (rounded to whole nanometres), so that with STRETCH other than 1
no two ways through the pile meet the same place; L0 is the top.
    make_pile_gds.py OUT.gds LEVELS [SIDE] [PITCH] [STRETCH] [LAYERS]"""
import struct
import sys


def record(kind, data=b""):
    return struct.pack(">HH", len(data) + 4, kind) + data


def ints16(*values):
    return struct.pack(">%dh" % len(values), *values)


def ints32(*values):
    return struct.pack(">%di" % len(values), *values)


def text(s):
    b = s.encode("ascii")
    return b + (b"\0" if len(b) % 2 else b"")


def real8(value):
    if value == 0:
        return b"\0" * 8
    exponent = 64
    while value >= 1:
        value /= 16
        exponent += 1
    while value < 1 / 16:
        value *= 16
        exponent -= 1
    return struct.pack(">Q", (exponent << 56) | int(round(value * (1 << 56))))


STAMP = ints16(2026, 1, 1, 0, 0, 0) * 2


def library(name):
    """The header of a library of nanometre units."""
    return (record(0x0002, ints16(600)) + record(0x0102, STAMP) + record(0x0206, text(name))
            + record(0x0305, real8(0.001) + real8(1e-9)))


def structure(name, body):
    return record(0x0502, STAMP) + record(0x0606, text(name)) + body + record(0x0700)


def box(layer, side):
    """A square boundary 0,0-SIDE,SIDE on the layer."""
    return (record(0x0800) + record(0x0D02, ints16(layer)) + record(0x0E02, ints16(0))
            + record(0x1003, ints32(0, 0, side, 0, side, side, 0, side, 0, 0)) + record(0x1100))


def aref(name, count, step):
    """COUNT x COUNT placements of the structure at STEP nm from the origin."""
    return (record(0x0B00) + record(0x1206, text(name)) + record(0x1302, ints16(count, count))
            + record(0x1003, ints32(0, 0, count * step, 0, 0, count * step)) + record(0x1100))


def write(out, g):
    with open(out, "wb") as f:
        f.write(g + record(0x0400))


def main():
    out, levels = sys.argv[1], int(sys.argv[2])
    side = int(sys.argv[3]) if len(sys.argv) > 3 else 10000
    pitch = int(sys.argv[4]) if len(sys.argv) > 4 else 1000
    stretch = float(sys.argv[5]) if len(sys.argv) > 5 else 1.0
    layers = int(sys.argv[6]) if len(sys.argv) > 6 else 1
    g = library("PILE")
    g += structure("L%d" % levels, b"".join(box(layer, side) for layer in range(1, layers + 1)))
    for i in range(levels - 1, -1, -1):
        g += structure("L%d" % i, aref("L%d" % (i + 1), 10, int(round(pitch * stretch ** i))))
    write(out, g)


if __name__ == "__main__":
    main()
