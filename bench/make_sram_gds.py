#!/usr/bin/env python3
"""Writes a GDS-II memory macro for `vorbench draw`: a bit cell BIT of
1.2 x 2.4 um with 10 boxes on layers 1 to 6 and the labels VDD!, VSS! and Z
on layer 7; COL a column of ROWS (256) bit cells; BLK a row of COLUMNS (256)
columns with a word-line box and a label; TOP BLOCKS x BLOCKS (4) blocks
320 x 630 um apart and a 1 x 4 array of a periphery cell PER of 200 boxes
below them. Fitted, a frame of it is cut by the view's budget.
    make_sram_gds.py OUT.gds [ROWS] [COLUMNS] [BLOCKS]"""
import random
import struct
import sys

from make_pile_gds import ints16, ints32, library, record, structure, text, write
from make_stdcell_gds import boundary, label, sref

BIT_W, BIT_H = 1200, 2400


def aref(name, columns, rows, x, y, column_step, row_step):
    return (record(0x0B00) + record(0x1206, text(name)) + record(0x1302, ints16(columns, rows))
            + record(0x1003, ints32(x, y, x + columns * column_step, y, x, y + rows * row_step))
            + record(0x1100))


def main():
    out = sys.argv[1]
    rows = int(sys.argv[2]) if len(sys.argv) > 2 else 256
    columns = int(sys.argv[3]) if len(sys.argv) > 3 else 256
    blocks = int(sys.argv[4]) if len(sys.argv) > 4 else 4
    random.seed(7)
    g = library("SRAM")
    bit = b""
    for i in range(10):
        x0 = random.randrange(0, BIT_W - 200, 10)
        y0 = random.randrange(0, BIT_H - 200, 10)
        x1 = random.randrange(x0 + 100, BIT_W + 1, 10)
        y1 = random.randrange(y0 + 100, BIT_H + 1, 10)
        bit += boundary(1 + i % 6, x0, y0, x1, y1)
    bit += label(7, 100, 100, "VDD!") + label(7, 100, BIT_H - 100, "VSS!") + label(7, BIT_W // 2, BIT_H // 2, "Z")
    g += structure("BIT", bit)
    g += structure("COL", aref("BIT", 1, rows, 0, 0, BIT_W, BIT_H))
    width, height = columns * BIT_W, rows * BIT_H
    g += structure("BLK", aref("COL", columns, 1, 0, 0, BIT_W, height) + boundary(5, 0, height, width, height + 600)
                   + label(7, 0, height + 300, "WL"))
    per_w, per_h = 300000, 150000
    per = b""
    for i in range(200):
        x0 = random.randrange(0, per_w - 20000, 100)
        y0 = random.randrange(0, per_h - 20000, 100)
        per += boundary(1 + i % 6, x0, y0, x0 + random.randrange(1000, 20000, 100), y0 + random.randrange(1000, 20000, 100))
    g += structure("PER", per)
    top = b"".join(sref("BLK", i * 320000, j * 630000, False) for i in range(blocks) for j in range(blocks))
    top += aref("PER", 4, 1, 0, -200000, 320000, per_h)
    g += structure("TOP", top)
    write(out, g)


if __name__ == "__main__":
    main()
