#!/usr/bin/env python3
"""Writes a GDS-II of turned placements for `vorbench flatten`: cells D0 to
D<LEVELS> (47 by default), each placing the next twice, magnified 1.1 and
turned 30 degrees, and mirrored, magnified 0.9 and turned 45 degrees; the
last cell is empty (or holds a box of 100 nm with --box). TOP places D0 and
holds one box. The products of the turns agree only within rounding when
taken in other orders.
    make_turns_gds.py OUT.gds [LEVELS] [--box]"""
import struct
import sys

from make_pile_gds import box, ints32, library, real8, record, structure, text, write


def sref(name, x, y, magnification, angle, mirrored):
    flags = struct.pack(">H", 0x8000 if mirrored else 0)
    return (record(0x0A00) + record(0x1206, text(name)) + record(0x1A01, flags) + record(0x1B05, real8(magnification))
            + record(0x1C05, real8(angle)) + record(0x1003, ints32(x, y)) + record(0x1100))


def main():
    args = [a for a in sys.argv[1:] if a != "--box"]
    levels = int(args[1]) if len(args) > 1 else 47
    g = library("TURNS")
    g += structure("D%d" % levels, box(1, 100) if "--box" in sys.argv else b"")
    for k in range(levels - 1, -1, -1):
        below = "D%d" % (k + 1)
        g += structure("D%d" % k, sref(below, 1000, 0, 1.1, 30, False) + sref(below, 0, 1000, 0.9, 45, True))
    g += structure("TOP", sref("D0", 0, 0, 1, 0, False) + box(1, 500))
    write(args[0], g)


if __name__ == "__main__":
    main()
