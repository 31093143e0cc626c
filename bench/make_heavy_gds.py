#!/usr/bin/env python3
"""Writes a GDS-II layout for `vorbench draw` whose frame is heavy on one
layer among many light ones, to probe how the view's walk budget is shared
among the passes of the layers:
    make_heavy_gds.py OUT.gds KIND [LIGHT] [SIZE]
KIND grid: a 2 SIZE x SIZE (500) array of a cell with one box on layer 1,
elements 4.5 um apart, beside a cell with one box on each of the LIGHT (20)
light layers 2 on, placed 40 times.
KIND stdcell: 40 cells of one box on each light layer and an array of
SIZE // 25 (20) contacts on layer 1, in 300 rows of 300 placements.
KIND macro: a bit cell of one box on each light layer and an array of 12
contacts on layer 1, in a SIZE x SIZE / 2 array (500), with a periphery
cell of 50 boxes on each light layer placed 4 times."""
import random
import sys

from make_pile_gds import library, structure, write
from make_sram_gds import aref
from make_stdcell_gds import boundary, sref


def light_boxes(light, x0, y0, w, h, per_layer=1):
    out = b""
    for layer in range(2, 2 + light):
        for _ in range(per_layer):
            x = x0 + random.randrange(0, w - w // 4, 10)
            y = y0 + random.randrange(0, h - h // 4, 10)
            out += boundary(layer, x, y, x + w // 5 + 10, y + h // 5 + 10)
    return out


def main():
    out, kind = sys.argv[1], sys.argv[2]
    light = int(sys.argv[3]) if len(sys.argv) > 3 else 20
    size = int(sys.argv[4]) if len(sys.argv) > 4 else 500
    random.seed(11)
    g = library("HEAVY")
    if kind == "grid":
        g += structure("DOT", boundary(1, 0, 0, 1500, 1500))
        g += structure("LIGHT", light_boxes(light, 0, 0, 100000, 100000))
        top = aref("DOT", 2 * size, size, 0, 0, 4500, 4500)
        top += b"".join(sref("LIGHT", (i % 8) * 550000, (i // 8) * 450000, False) for i in range(40))
        g += structure("TOP", top)
    elif kind == "stdcell":
        per = max(size // 25, 2)
        g += structure("CONT", boundary(1, 0, 0, 100, 100))
        names = []
        for c in range(40):
            w = random.randrange(800, 4000, 200)
            body = light_boxes(light, 0, 0, w, 2000)
            body += aref("CONT", 2, per // 2, 100, 100, w // 3, 800)
            names.append((f"C{c}", w))
            g += structure(f"C{c}", body)
        top = []
        for r in range(300):
            x = 0
            for i in range(300):
                name, w = names[random.randrange(len(names))]
                top.append(sref(name, x, r * 2000, False))
                x += w
        g += structure("TOP", b"".join(top))
    elif kind == "macro":
        g += structure("CONT", boundary(1, 0, 0, 150, 150))
        bit = light_boxes(light, 0, 0, 1200, 2400) + aref("CONT", 3, 4, 50, 50, 400, 600)
        g += structure("BIT", bit)
        g += structure("PER", light_boxes(light, 0, 0, 300000, 150000, 50))
        top = aref("BIT", size, size // 2, 0, 0, 1200, 2400)
        top += aref("PER", 4, 1, 0, -200000, 320000, 150000)
        g += structure("TOP", top)
    else:
        sys.exit("kind: grid, stdcell or macro")
    write(out, g)


if __name__ == "__main__":
    main()
