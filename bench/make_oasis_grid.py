#!/usr/bin/env python3
"""Writes an OASIS file of one 1 x 1 um rectangle on layer 1/0 of cell TOP,
repeated COLUMNS x ROWS times at a 2 um pitch (one regular repetition):
    make_oasis_grid.py OUT COLUMNS [ROWS]
The file is 314 bytes whatever the counts; 4100 x 4100 gives 16.81 million
rectangles, 5000 x 5000 25 million. Read it with `vorbench read OUT`."""
import sys

from oasis_bytes import end, head, sint, uint



def main():
    if len(sys.argv) not in (3, 4):
        sys.exit(__doc__)
    columns = int(sys.argv[2])
    rows = int(sys.argv[3]) if len(sys.argv) == 4 else columns
    if columns < 2 or rows < 2:
        sys.exit("COLUMNS and ROWS must be at least 2")
    data = head()
    # RECTANGLE with width, height, x, y, repetition, datatype and layer.
    data += bytes([20, 0x7F]) + uint(1) + uint(0) + uint(1000) + uint(1000) + sint(0) + sint(0)
    # Repetition type 1: dimensions are the counts minus 2.
    data += bytes([1]) + uint(columns - 2) + uint(rows - 2) + uint(2000) + uint(2000)
    data += end()
    with open(sys.argv[1], "wb") as out:
        out.write(data)


if __name__ == "__main__":
    main()
