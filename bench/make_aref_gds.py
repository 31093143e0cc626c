#!/usr/bin/env python3
"""Writes a GDS-II of one huge array for `vorbench draw`: cell C is a box
0,0-1000,1000 nm on layer 1, cell TOP one array of C, COUNT x COUNT
(32767 by default) at PITCH nm (10000 by default). Zoomed in, a frame shows
a few elements of the billion. ROW_X ROW_Y give the row end (COUNT * PITCH
up by default): "COUNT*PITCH 0" makes the row step the column step (every
element on one line), "COUNT*PITCH COUNT" a row step nearly parallel to it.
    make_aref_gds.py OUT.gds [COUNT] [PITCH] [ROW_X ROW_Y]"""
import sys

from make_pile_gds import aref, box, ints32, library, record, structure, text, ints16, write


def main():
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 32767
    pitch = int(sys.argv[3]) if len(sys.argv) > 3 else 10000
    if len(sys.argv) > 5:
        row = (int(sys.argv[4]), int(sys.argv[5]))
        array = (record(0x0B00) + record(0x1206, text("C")) + record(0x1302, ints16(count, count))
                 + record(0x1003, ints32(0, 0, count * pitch, 0, row[0], row[1])) + record(0x1100))
    else:
        array = aref("C", count, pitch)
    write(sys.argv[1], library("AREF") + structure("C", box(1, 1000)) + structure("TOP", array))


if __name__ == "__main__":
    main()
