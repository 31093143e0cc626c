#!/usr/bin/env python3
"""Writes a GDS-II of one huge array for `vorbench draw`: cell C is a box
0,0-1000,1000 nm on layer 1, cell TOP one array of C, COUNT x COUNT
(32767 by default) at PITCH nm (10000 by default). Zoomed in, a frame shows
a few elements of the billion.
    make_aref_gds.py OUT.gds [COUNT] [PITCH]"""
import sys

from make_pile_gds import ints16, ints32, real8, record, text


def main():
    out = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 32767
    pitch = int(sys.argv[3]) if len(sys.argv) > 3 else 10000
    stamp = ints16(2026, 1, 1, 0, 0, 0) * 2
    g = record(0x0002, ints16(600)) + record(0x0102, stamp) + record(0x0206, text("AREF"))
    g += record(0x0305, real8(0.001) + real8(1e-9))
    g += record(0x0502, stamp) + record(0x0606, text("C"))
    g += record(0x0800) + record(0x0D02, ints16(1)) + record(0x0E02, ints16(0))
    g += record(0x1003, ints32(0, 0, 1000, 0, 1000, 1000, 0, 1000, 0, 0)) + record(0x1100)
    g += record(0x0700)
    g += record(0x0502, stamp) + record(0x0606, text("TOP"))
    g += record(0x0B00) + record(0x1206, text("C")) + record(0x1302, ints16(count, count))
    g += record(0x1003, ints32(0, 0, count * pitch, 0, 0, count * pitch)) + record(0x1100)
    g += record(0x0700)
    g += record(0x0400)
    with open(out, "wb") as f:
        f.write(g)


if __name__ == "__main__":
    main()
