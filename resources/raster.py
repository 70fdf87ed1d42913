"""Tiny raster helpers for the resource scripts (standard library only).

A picture is drawn by a shader: a function of a point (x, y) in pixel units
that returns the colour (r, g, b, a) there, each 0..255. render() samples
each pixel on an n x n grid and averages the samples with their alpha
weights, which antialiases every edge.
"""
import math
import struct
import zlib


def render(width, height, shader, samples=4):
    """Returns rows of (r, g, b, a) tuples, straight (not premultiplied) alpha."""
    rows = []
    step = 1.0 / samples
    offsets = [(i + 0.5) * step for i in range(samples)]
    count = samples * samples
    for py in range(height):
        row = []
        for px in range(width):
            r = g = b = a = 0.0
            for oy in offsets:
                for ox in offsets:
                    sr, sg, sb, sa = shader(px + ox, py + oy)
                    if sa:
                        w = sa / 255.0
                        r += sr * w
                        g += sg * w
                        b += sb * w
                        a += sa
            if a <= 0:
                row.append((0, 0, 0, 0))
                continue
            cover = a / 255.0
            row.append((round(r / cover), round(g / cover), round(b / cover), round(a / count)))
        rows.append(row)
    return rows


def png_bytes(rows):
    """PNG file (8-bit RGBA, no interlace) of the rows."""
    height = len(rows)
    width = len(rows[0])
    raw = bytearray()
    for row in rows:
        raw.append(0)  # filter: none
        for r, g, b, a in row:
            raw += bytes((r, g, b, a))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))


def inside_polygon(x, y, points):
    """Even-odd rule."""
    inside = False
    n = len(points)
    for i in range(n):
        x1, y1 = points[i]
        x2, y2 = points[(i + 1) % n]
        if (y1 > y) != (y2 > y):
            cross = x1 + (y - y1) * (x2 - x1) / (y2 - y1)
            if x < cross:
                inside = not inside
    return inside


def distance_to_polygon(x, y, points):
    """Distance from the point to the polygon's outline."""
    best = math.inf
    n = len(points)
    for i in range(n):
        x1, y1 = points[i]
        x2, y2 = points[(i + 1) % n]
        dx, dy = x2 - x1, y2 - y1
        length2 = dx * dx + dy * dy
        t = 0.0 if length2 == 0 else max(0.0, min(1.0, ((x - x1) * dx + (y - y1) * dy) / length2))
        best = min(best, math.hypot(x - (x1 + t * dx), y - (y1 + t * dy)))
    return best


def mix(c1, c2, t):
    """Linear mix of two RGB colours, t in 0..1."""
    return tuple(c1[i] + (c2[i] - c1[i]) * t for i in range(3))
