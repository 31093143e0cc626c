#!/usr/bin/env python3
"""Writes a GDS-II of one huge array for `vorbench draw`: cell C is a box
0,0-1000,1000 nm on layer 1, cell TOP one array of C, COUNT x COUNT
(32767 by default) at PITCH nm (10000 by default). Zoomed in, a frame shows
a few elements of the billion.
    make_aref_gds.py OUT.gds [COUNT] [PITCH]"""
import sys

from make_pile_gds import aref, box, library, structure, write


def main():
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 32767
    pitch = int(sys.argv[3]) if len(sys.argv) > 3 else 10000
    write(sys.argv[1], library("AREF") + structure("C", box(1, 1000)) + structure("TOP", aref("C", count, pitch)))


if __name__ == "__main__":
    main()
