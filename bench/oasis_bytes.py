"""The few OASIS pieces the benchmark file makers write: integers, strings,
and the head and end of a file of one cell TOP at 1000 units per micron."""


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
    return uint((abs(v) << 1) | (1 if v < 0 else 0))


def astring(text):
    return uint(len(text)) + text


def head():
    data = bytearray(b"%SEMI-OASIS\r\n")
    # START: version, 1000 units per micron, the table offsets in START.
    data += bytes([1]) + astring(b"1.0") + bytes([0]) + uint(1000) + uint(0) + bytes(12)
    data += bytes([14]) + astring(b"TOP")
    return data


def end():
    # END of 256 bytes: padding string and no validation.
    pad = 252
    return bytes([2]) + uint(pad) + bytes(pad) + bytes([0])
