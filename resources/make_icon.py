#!/usr/bin/env python3
"""Draws the application icon (icon group 101) and writes it as an .ico file.

A teal rounded square (the product's seed colour, #0B8C88) with a white open
ring, the "C" of Corventa. Each size is drawn directly with 4x4 supersampling
and stored as a PNG image inside the .ico, which Windows accepts for every
size since Vista. Only the standard library is used, so the output is the
same on every machine.

Usage: make_icon.py [output.ico]   (default: corventa.ico beside this script)
"""
import math
import os
import struct
import sys
import zlib

SIZES = (16, 24, 32, 48, 64, 256)
TEAL = (0x0B, 0x8C, 0x88)
WHITE = (0xFF, 0xFF, 0xFF)
SAMPLES = 4


def coverage(size, x, y):
    """Returns (square coverage, ring coverage) of pixel (x, y), 0..1 each."""
    radius = size * 0.22  # corner radius of the square
    ring_outer = size * 0.34
    ring_inner = size * 0.20
    gap = math.radians(38)  # half the opening of the C, towards the right
    square = ring = 0
    for sy in range(SAMPLES):
        for sx in range(SAMPLES):
            px = x + (sx + 0.5) / SAMPLES
            py = y + (sy + 0.5) / SAMPLES
            # Rounded square filling the whole image.
            cx = min(max(px, radius), size - radius)
            cy = min(max(py, radius), size - radius)
            if (px - cx) ** 2 + (py - cy) ** 2 <= radius ** 2:
                square += 1
                dx = px - size / 2
                dy = py - size / 2
                distance = math.hypot(dx, dy)
                if ring_inner <= distance <= ring_outer and abs(math.atan2(dy, dx)) >= gap:
                    ring += 1
    total = SAMPLES * SAMPLES
    return square / total, ring / total


def rgba_rows(size):
    rows = []
    for y in range(size):
        row = bytearray()
        for x in range(size):
            square, ring = coverage(size, x, y)
            if square == 0:
                row += b"\0\0\0\0"
                continue
            share = ring / square  # the ring's share of the covered area
            colour = [round(t * (1 - share) + w * share) for t, w in zip(TEAL, WHITE)]
            row += bytes(colour) + bytes([round(255 * square)])
        rows.append(bytes(row))
    return rows


def png(size):
    raw = b"".join(b"\0" + row for row in rgba_rows(size))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


def ico(sizes):
    images = [png(size) for size in sizes]
    out = struct.pack("<HHH", 0, 1, len(images))  # reserved, type 1 = icon, count
    offset = 6 + 16 * len(images)
    for size, image in zip(sizes, images):
        dimension = 0 if size >= 256 else size  # 0 stands for 256
        out += struct.pack("<BBBBHHII", dimension, dimension, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
    return out + b"".join(images)


def main():
    default = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corventa.ico")
    path = sys.argv[1] if len(sys.argv) > 1 else default
    with open(path, "wb") as f:
        f.write(ico(SIZES))


if __name__ == "__main__":
    main()
