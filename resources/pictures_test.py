#!/usr/bin/env python3
"""Checks the committed download picture and icon: their formats and sizes,
the picture's transparency and colours, and that the scripts still make
exactly these files."""

import os
import struct
import subprocess
import sys
import tempfile
import unittest
import zlib
from pathlib import Path

HERE = Path(__file__).resolve().parent


def png_rows(data):
    """(width, height, rows of RGBA tuples) of an 8-bit RGBA PNG whose rows
    use filter 0, as raster.png_bytes writes them."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    pos, idat, header = 8, b"", None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        crc = struct.unpack(">I", data[pos + 8 + length:pos + 12 + length])[0]
        assert zlib.crc32(kind + body) & 0xFFFFFFFF == crc, "bad CRC in " + kind.decode()
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    width, height, depth, colour, _, _, interlace = header
    assert (depth, colour, interlace) == (8, 6, 0), "not 8-bit RGBA without interlace"
    raw = zlib.decompress(idat)
    stride = 1 + 4 * width
    rows = []
    for y in range(height):
        line = raw[y * stride:(y + 1) * stride]
        assert line[0] == 0, "unexpected filter"
        rows.append([tuple(line[1 + 4 * x:5 + 4 * x]) for x in range(width)])
    return width, height, rows


def regenerated(script, suffix):
    with tempfile.TemporaryDirectory() as folder:
        out = os.path.join(folder, "out" + suffix)
        subprocess.run([sys.executable, str(HERE / script), out], check=True)
        return Path(out).read_bytes()


class DownloadPictureTest(unittest.TestCase):
    def test_green_globe_with_arrow_on_transparent_square(self):
        width, height, rows = png_rows((HERE / "download.png").read_bytes())
        self.assertEqual((width, height), (256, 256))
        for x, y in [(0, 0), (255, 0), (0, 255), (5, 250)]:
            self.assertEqual(rows[y][x][3], 0, "corner (%d, %d) not transparent" % (x, y))
        for x, y, what in [(112, 40, "globe"), (60, 112, "globe"), (187, 150, "arrow shaft"),
                           (187, 220, "arrow head")]:
            r, g, b, a = rows[y][x]
            self.assertEqual(a, 255, what + " not opaque")
            self.assertGreater(g, r + 40, what + " not green")
            self.assertGreater(g, b + 40, what + " not green")
        # Edges are smoothed: some pixels are partly covered.
        partial = sum(1 for row in rows for p in row if 0 < p[3] < 255)
        self.assertGreater(partial, 200)

    def test_script_makes_the_committed_file(self):
        self.assertEqual(regenerated("make_download_png.py", ".png"),
                         (HERE / "download.png").read_bytes())


class IconTest(unittest.TestCase):
    def test_four_sizes(self):
        data = (HERE / "tarnpro.ico").read_bytes()
        reserved, kind, count = struct.unpack("<HHH", data[:6])
        self.assertEqual((reserved, kind, count), (0, 1, 4))
        sizes = []
        for i in range(count):
            w, h, _, _, planes, bits, size, offset = struct.unpack(
                "<BBBBHHII", data[6 + 16 * i:22 + 16 * i])
            self.assertEqual((planes, bits), (1, 32))
            self.assertLessEqual(offset + size, len(data))
            sizes.append(w or 256)
        self.assertEqual(sizes, [16, 32, 48, 256])

    def test_script_makes_the_committed_file(self):
        self.assertEqual(regenerated("make_icon.py", ".ico"), (HERE / "tarnpro.ico").read_bytes())


if __name__ == "__main__":
    unittest.main()
