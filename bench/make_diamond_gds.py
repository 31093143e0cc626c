#!/usr/bin/env python3
"""Writes a GDS-II file of a few cells placed many ways: TOP places A1, B1
and C; at each level Ai places A(i+1) as a 2 x 1 array and B(i+1) once, Bi
places both once; the last level and Z (placed by C only) hold a 10 um box.
LEVELS levels are 2 LEVELS + 3 cells and about 3^LEVELS ways down.
    make_diamond_gds.py OUT.gds LEVELS"""
import sys

from make_pile_gds import box, ints16, ints32, library, record, structure, text, write


def sref(name):
    return record(0x0A00) + record(0x1206, text(name)) + record(0x1003, ints32(0, 0)) + record(0x1100)


def two_by_one(name):
    return (record(0x0B00) + record(0x1206, text(name)) + record(0x1302, ints16(2, 1))
            + record(0x1003, ints32(0, 0, 20000, 0, 0, 10000)) + record(0x1100))


def main():
    out, levels = sys.argv[1], int(sys.argv[2])
    g = library("DIAMOND")
    g += structure("TOP", sref("A1") + sref("B1") + sref("C"))
    for i in range(1, levels + 1):
        last = i == levels
        below = box(1, 10000) if last else sref("B%d" % (i + 1))
        g += structure("A%d" % i, (b"" if last else two_by_one("A%d" % (i + 1))) + below)
        g += structure("B%d" % i, (b"" if last else sref("A%d" % (i + 1))) + below)
    g += structure("C", sref("Z")) + structure("Z", box(1, 10000))
    write(out, g)


if __name__ == "__main__":
    main()
