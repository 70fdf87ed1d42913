#!/usr/bin/env python3
"""Draws the launcher's icon: a white "T" on a rounded square in the suite's
blue. Writes tarnpro.ico (16, 32 and 48 pixels as bitmaps, 256 as PNG)
beside this script (or to the path given as the first argument)."""
import os
import struct
import sys

import raster

BLUE_TOP = (20, 120, 180)
BLUE_BOTTOM = (5, 81, 126)
WHITE = (255, 255, 255)


def shader_for(size):
    s = size / 32.0  # drawn on a 32-unit grid
    radius = 6.0 * s
    bar = [(7 * s, 7 * s), (25 * s, 7 * s), (25 * s, 12 * s), (7 * s, 12 * s)]
    stem = [(13.5 * s, 12 * s), (18.5 * s, 12 * s), (18.5 * s, 26 * s), (13.5 * s, 26 * s)]

    def inside_rounded_square(x, y):
        lo, hi = 1.0 * s, size - 1.0 * s
        if x < lo or x > hi or y < lo or y > hi:
            return False
        cx = min(max(x, lo + radius), hi - radius)
        cy = min(max(y, lo + radius), hi - radius)
        return (x - cx) ** 2 + (y - cy) ** 2 <= radius * radius

    def shader(x, y):
        if not inside_rounded_square(x, y):
            return (0, 0, 0, 0)
        if raster.inside_polygon(x, y, bar) or raster.inside_polygon(x, y, stem):
            return WHITE + (255,)
        r, g, b = raster.mix(BLUE_TOP, BLUE_BOTTOM, y / size)
        return (r, g, b, 255)

    return shader


def dib_bytes(rows):
    """32-bit BGRA icon image: BITMAPINFOHEADER, bottom-up pixels, AND mask."""
    size = len(rows)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = bytearray()
    for row in reversed(rows):
        for r, g, b, a in row:
            pixels += bytes((b, g, r, a))
    mask_stride = ((size + 31) // 32) * 4
    mask = bytearray()
    for row in reversed(rows):
        line = bytearray(mask_stride)
        for x, (_, _, _, a) in enumerate(row):
            if a == 0:
                line[x // 8] |= 0x80 >> (x % 8)
        mask += line
    return header + bytes(pixels) + bytes(mask)


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "tarnpro.ico")
    images = []
    for size in (16, 32, 48, 256):
        rows = raster.render(size, size, shader_for(size))
        images.append((size, raster.png_bytes(rows) if size == 256 else dib_bytes(rows)))
    data = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, blob in images:
        dim = 0 if size == 256 else size
        data += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(blob), offset)
        offset += len(blob)
    for _, blob in images:
        data += blob
    with open(out, "wb") as f:
        f.write(data)


if __name__ == "__main__":
    main()
