#!/usr/bin/env python3
"""Draws src/fix/Lumora_Fix.png, the fix icon: a red ring with a cross hair
on a transparent ground, 32 x 32 pixels. Run it again only to change the icon."""
import math
import struct
import sys
import zlib

SIZE = 32


def pixel(x, y):
    cx = cy = (SIZE - 1) / 2
    r = math.hypot(x - cx, y - cy)
    ring = abs(r - 11.5) <= 1.6
    cross = (abs(x - cx) <= 0.6 or abs(y - cy) <= 0.6) and r <= 15.5 and not (4 < r < 10)
    if ring or cross:
        return (255, 32, 32, 255)
    if abs(r - 11.5) <= 2.8:
        return (255, 255, 255, 160)  # a light halo so it shows on dark imagery
    return (0, 0, 0, 0)


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def main(path):
    raw = b"".join(b"\0" + b"".join(bytes(pixel(x, y)) for x in range(SIZE)) for y in range(SIZE))
    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(raw, 9))
    png += chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "src/fix/Lumora_Fix.png")
