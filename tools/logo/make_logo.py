#!/usr/bin/env python3
"""Draws the Corventa logo: a teal rounded square with a white "C" mark.

Writes an anti-aliased RGBA PNG using only the standard library:

    tools/logo/make_logo.py assets/logos/iconCorventa_display.png [size]
"""
import math
import struct
import sys
import zlib

TEAL = (0x0B, 0x8C, 0x88)
TEAL_LIGHT = (0x1F, 0xA8, 0xA2)  # top of the gentle gradient
WHITE = (0xFF, 0xFF, 0xFF)
SAMPLES = 4  # per axis, for anti-aliasing


def inside_rounded_square(x, y, size, radius):
    """Whether (x, y) lies in the square [0, size) with rounded corners."""
    if x < 0 or y < 0 or x > size or y > size:
        return False
    cx = min(max(x, radius), size - radius)
    cy = min(max(y, radius), size - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2


def inside_c(x, y, size):
    """The "C": a thick ring open towards the right, with round ends, and a
    small square dot in the opening."""
    cx = cy = size / 2
    outer = size * 0.33
    inner = size * 0.19
    thickness = outer - inner
    mid = (outer + inner) / 2
    dx, dy = x - cx, y - cy
    r = math.hypot(dx, dy)
    angle = math.degrees(math.atan2(-dy, dx))  # 0 = right, counter-clockwise
    gap = 42  # half-opening of the C, in degrees
    if inner <= r <= outer and abs(angle) >= gap:
        return True
    # Round caps at both ends of the ring.
    for sign in (1, -1):
        a = math.radians(gap * sign)
        ex, ey = cx + mid * math.cos(a), cy - mid * math.sin(a)
        if (x - ex) ** 2 + (y - ey) ** 2 <= (thickness / 2) ** 2:
            return True
    # The dot: a small rounded square in the mouth of the C.
    dot = size * 0.075
    dot_cx = cx + size * 0.17
    if abs(x - dot_cx) <= dot and abs(y - cy) <= dot:
        corner = dot * 0.45
        qx = max(abs(x - dot_cx) - (dot - corner), 0)
        qy = max(abs(y - cy) - (dot - corner), 0)
        return qx * qx + qy * qy <= corner * corner
    return False


def render(size):
    radius = size * 0.22
    rows = []
    for py in range(size):
        row = bytearray([0])  # filter type: none
        t = py / max(size - 1, 1)
        base = tuple(round(TEAL_LIGHT[i] * (1 - t) + TEAL[i] * t) for i in range(3))
        for px in range(size):
            square = 0
            mark = 0
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    x = px + (sx + 0.5) / SAMPLES
                    y = py + (sy + 0.5) / SAMPLES
                    if inside_rounded_square(x, y, size, radius):
                        square += 1
                        if inside_c(x, y, size):
                            mark += 1
            n = SAMPLES * SAMPLES
            alpha = square / n
            if square == 0:
                row += bytes(4)
                continue
            w = mark / square  # share of white within the covered part
            color = [round(base[i] * (1 - w) + WHITE[i] * w) for i in range(3)]
            row += bytes(color + [round(alpha * 255)])
        rows.append(bytes(row))
    return b"".join(rows)


def png(size, pixels):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(pixels, 9)) + chunk(b"IEND", b""))


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    size = int(sys.argv[2]) if len(sys.argv) > 2 else 256
    with open(sys.argv[1], "wb") as f:
        f.write(png(size, render(size)))


if __name__ == "__main__":
    main()
