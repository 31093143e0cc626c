#!/usr/bin/env python3
"""Writes an OASIS file of COUNT distinct texts "net<i>" on layer 1/0 of cell
TOP, each in a row of two labels (a repetition), one text record each:
    make_texts_oas.py COUNT OUT
A reader shares a text that two labels have, so the file fills the shared
texts with COUNT strings."""
import sys


def uint(v):
    out = bytearray()
    while True:
        b = v & 0x7F
        v >>= 7
        if v:
            out.append(b | 0x80)
        else:
            out.append(b)
            return bytes(out)


def sint(v):
    return uint((-v << 1) | 1 if v < 0 else v << 1)


def string(s):
    b = s.encode("ascii")
    return uint(len(b)) + b


def main():
    count, path = int(sys.argv[1]), sys.argv[2]
    out = bytearray(b"%SEMI-OASIS\r\n")
    # START: version, unit 1000 per micrometre (a real of type 0), tables
    # at the end (offset-flag 0 and six empty table offsets in END).
    out += b"\x01" + string("1.0") + b"\x00" + uint(1000) + uint(1)
    out += b"\x0e" + string("TOP")
    for i in range(count):
        info = 0x40 | 0x10 | 0x08 | 0x04 | (0x03 if i == 0 else 0)
        out += b"\x13" + bytes([info]) + string("net%d" % i)
        if i == 0:
            out += uint(1) + uint(0)
        # x, y, then a repetition of type 2: a row of two labels 100 apart.
        out += sint(0) + sint(i * 1000) + b"\x02" + uint(0) + uint(100)
    out += b"\x02" + b"\x00" * 14
    with open(path, "wb") as f:
        f.write(out)


main()
