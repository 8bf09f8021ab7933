#!/usr/bin/env python3
"""Draws the ZivoraPos logo and writes the program icons.

Only the standard library: the shapes are rasterised here with 4x4 supersampling,
PNG is written with zlib and the Windows .ico holds 32-bit BMP images for the small
sizes and a PNG for 256 px (what Explorer expects).

    tools/make_icons.py            # rewrites the checked-in icons

Outputs (relative to the repository root):
    src/host/windows/zivora_pos.ico   program icon (resource 101)
    packaging/linux/zivorapos.png    256 px icon for the desktop entry
"""

import os
import struct
import sys
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
ICO_PATH = os.path.join(ROOT, "src", "host", "windows", "zivora_pos.ico")
PNG_PATH = os.path.join(ROOT, "packaging", "linux", "zivorapos.png")
ICO_SIZES = (16, 20, 24, 32, 40, 48, 64, 256)

BLUE_TOP = (0x2F, 0x7D, 0xF4)
BLUE_BOTTOM = (0x1F, 0x6F, 0xEB)
BLUE_DEEP = (0x16, 0x55, 0xC2)
WHITE = (0xFF, 0xFF, 0xFF)
AMBER = (0xF5, 0xA5, 0x24)

# The letter Z as one outline, in units of the icon side.
Z_OUTLINE = [
    (0.26, 0.24), (0.74, 0.24), (0.74, 0.36), (0.44, 0.64), (0.74, 0.64),
    (0.74, 0.76), (0.26, 0.76), (0.26, 0.64), (0.56, 0.36), (0.26, 0.36),
]
SAMPLES = 4


def inside_rounded_square(x, y, margin, radius):
    lo, hi = margin, 1.0 - margin
    if x < lo or x > hi or y < lo or y > hi:
        return False
    cx = min(max(x, lo + radius), hi - radius)
    cy = min(max(y, lo + radius), hi - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius * radius


def inside_polygon(x, y, points):
    inside = False
    n = len(points)
    for i in range(n):
        x1, y1 = points[i]
        x2, y2 = points[(i + 1) % n]
        if (y1 > y) != (y2 > y):
            if x < x1 + (y - y1) * (x2 - x1) / (y2 - y1):
                inside = not inside
    return inside


def inside_circle(x, y, cx, cy, r):
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def mix(a, b, t):
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(3))


def paint(x, y):
    """Colour (r, g, b, a in 0..1 floats * 255) of one sample point."""
    if not inside_rounded_square(x, y, 0.04, 0.2):
        return None
    colour = mix(BLUE_TOP, BLUE_DEEP, y)
    # A soft band under the letter gives the tile some depth.
    if y > 0.5 and inside_circle(x, y, 0.5, 1.55, 1.0):
        colour = mix(colour, BLUE_BOTTOM, 0.6)
    # The coin of the till, behind the top-right corner of the letter.
    if inside_circle(x, y, 0.755, 0.245, 0.115):
        colour = AMBER
        if not inside_circle(x, y, 0.755, 0.245, 0.085):
            colour = mix(AMBER, WHITE, 0.35)
    if inside_polygon(x, y, Z_OUTLINE):
        colour = WHITE
    return colour


def render(size):
    """RGBA rows, top row first."""
    rows = []
    step = 1.0 / (size * SAMPLES)
    for py in range(size):
        row = bytearray()
        for px in range(size):
            r = g = b = 0.0
            hits = 0
            for sy in range(SAMPLES):
                y = (py * SAMPLES + sy + 0.5) * step
                for sx in range(SAMPLES):
                    x = (px * SAMPLES + sx + 0.5) * step
                    c = paint(x, y)
                    if c is not None:
                        r += c[0]
                        g += c[1]
                        b += c[2]
                        hits += 1
            if hits:
                row += bytes((round(r / hits), round(g / hits), round(b / hits),
                              round(255 * hits / (SAMPLES * SAMPLES))))
            else:
                row += bytes(4)
        rows.append(bytes(row))
    return rows


def png_bytes(size, rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    raw = b"".join(b"\x00" + row for row in rows)
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def bmp_bytes(size, rows):
    # BITMAPINFOHEADER with the doubled height icons use (colour + AND mask).
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = bytearray()
    for row in reversed(rows):
        for i in range(0, len(row), 4):
            r, g, b, a = row[i:i + 4]
            pixels += bytes((b, g, r, a))
    mask_stride = ((size + 31) // 32) * 4
    mask = bytes(mask_stride * size)  # alpha decides; the mask stays clear
    return header + bytes(pixels) + mask


def ico_bytes(images):
    count = len(images)
    out = struct.pack("<HHH", 0, 1, count)
    offset = 6 + 16 * count
    entries = b""
    data = b""
    for size, blob in images:
        dim = 0 if size >= 256 else size
        entries += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(blob), offset)
        offset += len(blob)
        data += blob
    return out + entries + data


def main():
    images = []
    big_png = None
    for size in ICO_SIZES:
        rows = render(size)
        if size >= 256:
            big_png = png_bytes(size, rows)
            images.append((size, big_png))
        else:
            images.append((size, bmp_bytes(size, rows)))
    os.makedirs(os.path.dirname(ICO_PATH), exist_ok=True)
    os.makedirs(os.path.dirname(PNG_PATH), exist_ok=True)
    with open(ICO_PATH, "wb") as f:
        f.write(ico_bytes(images))
    with open(PNG_PATH, "wb") as f:
        f.write(big_png)
    print("wrote", os.path.relpath(ICO_PATH, ROOT), "and", os.path.relpath(PNG_PATH, ROOT))
    return 0


if __name__ == "__main__":
    sys.exit(main())
