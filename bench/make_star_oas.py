#!/usr/bin/env python3
"""Writes an OASIS file of one star-shaped polygon on layer 1/0 of cell TOP:
POINTS corners (even, at least 4) about the origin, their radii alternating
between 500 um and INNER um (250 by default; database unit 1 nm), so that
every corner lies far from the one before and no drawing may leave one out:
    make_star_oas.py OUT POINTS [INNER]
GDS-II holds at most 8191 points a polygon; OASIS has no such bound."""
import math
import sys

from oasis_bytes import end, head, sint, uint



def gdelta(dx, dy):
    # The general form of a g-delta: x with its sign in bit 1 and bit 0 set,
    # then y as a signed integer.
    return uint((abs(dx) << 2) | (2 if dx < 0 else 0) | 1) + sint(dy)


def main():
    if len(sys.argv) not in (3, 4):
        sys.exit(__doc__)
    n = int(sys.argv[2])
    inner = round(float(sys.argv[3]) * 1000) if len(sys.argv) == 4 else 250000
    if n < 4 or n % 2:
        sys.exit("POINTS must be even and at least 4")
    points = []
    for i in range(n):
        a = 2 * math.pi * i / n
        r = inner if i % 2 else 500000
        points.append((round(r * math.cos(a)), round(r * math.sin(a))))
    data = head()
    # POLYGON with point list, x, y, datatype and layer: the list holds the
    # steps from the first corner to each next (type 4, g-deltas); the
    # closing step is implied.
    body = bytearray()
    for (x0, y0), (x1, y1) in zip(points, points[1:]):
        body += gdelta(x1 - x0, y1 - y0)
    x, y = points[0]
    data += bytes([21, 0x3B]) + uint(1) + uint(0) + bytes([4]) + uint(n - 1) + body + sint(x) + sint(y)
    data += end()
    with open(sys.argv[1], "wb") as out:
        out.write(data)


if __name__ == "__main__":
    main()
