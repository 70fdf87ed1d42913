#!/usr/bin/env python3
"""Checks the committed loading.gif: a GIF89a of 461 x 461 pixels, looping,
8 frames of 200 ms that each decode to a whole picture with the lead dot one
place further round the circle; and that the script still makes this file."""

import importlib.util
import math
import struct
import sys
import unittest
from pathlib import Path

HERE = Path(__file__).resolve().parent
GIF = HERE / "loading.gif"


def lzw_decode(data, min_code_size, expected):
    """Decodes GIF LZW data into palette indices."""
    clear, end = 1 << min_code_size, (1 << min_code_size) + 1
    pos = bits = nbits = 0
    width = min_code_size + 1
    table = [bytes([i]) for i in range(clear)] + [b"", b""]
    previous = None
    out = bytearray()
    while True:
        while nbits < width:
            if pos >= len(data):
                raise ValueError("image data ends without an end code")
            bits |= data[pos] << nbits
            pos += 1
            nbits += 8
        code = bits & ((1 << width) - 1)
        bits >>= width
        nbits -= width
        if code == clear:
            table = table[:end + 1]
            width = min_code_size + 1
            previous = None
            continue
        if code == end:
            break
        if code < len(table):
            entry = table[code]
            if previous is not None:
                table.append(previous + entry[:1])
        elif code == len(table) and previous is not None:
            entry = previous + previous[:1]
            table.append(entry)
        else:
            raise ValueError(f"bad code {code}")
        out += entry
        previous = entry
        if len(table) == (1 << width) and width < 12:
            width += 1
    if len(out) != expected:
        raise ValueError(f"{len(out)} pixels decoded, {expected} expected")
    return bytes(out)


def read_blocks(data, pos):
    chunks = []
    while data[pos]:
        chunks.append(data[pos + 1:pos + 1 + data[pos]])
        pos += 1 + data[pos]
    return b"".join(chunks), pos + 1


def parse(data):
    """Header fields, loop count and the frames (delay, pixels) of a GIF."""
    assert data[:6] == b"GIF89a", data[:6]
    width, height, flags = struct.unpack_from("<HHB", data, 6)
    pos = 13
    palette = []
    if flags & 0x80:
        count = 2 << (flags & 7)
        palette = [tuple(data[pos + 3 * i:pos + 3 * i + 3]) for i in range(count)]
        pos += 3 * count
    loops, frames, delay, transparent = None, [], None, None
    while True:
        kind = data[pos]
        if kind == 0x3B:
            break
        if kind == 0x21:
            label = data[pos + 1]
            body, pos = read_blocks(data, pos + 2)
            if label == 0xFF and body.startswith(b"NETSCAPE2.0"):
                loops = struct.unpack_from("<H", body, 12)[0]
            elif label == 0xF9:
                packed, delay, index = struct.unpack_from("<BHB", body)
                transparent = index if packed & 1 else None
        elif kind == 0x2C:
            left, top, w, h, packed = struct.unpack_from("<HHHHB", data, pos + 1)
            assert (left, top, w, h) == (0, 0, width, height), "frame is not the whole picture"
            assert not packed & 0x80, "no local color table expected"
            min_code_size = data[pos + 10]
            body, pos = read_blocks(data, pos + 11)
            frames.append((delay, transparent, lzw_decode(body, min_code_size, w * h)))
            delay = transparent = None
        else:
            raise ValueError(f"unknown block {kind:#x}")
    return width, height, palette, loops, frames


class LoadingGif(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.data = GIF.read_bytes()
        cls.width, cls.height, cls.palette, cls.loops, cls.frames = parse(cls.data)

    def test_size_timing_and_loop(self):
        self.assertEqual((self.width, self.height), (461, 461))
        self.assertEqual(len(self.frames), 8)
        self.assertEqual([f[0] for f in self.frames], [20] * 8)
        self.assertEqual(self.loops, 0, "loops for ever")

    def test_lead_dot_goes_round_in_the_suite_blue(self):
        blue = self.palette.index((5, 81, 126))
        angles = []
        for _, transparent, pixels in self.frames:
            self.assertEqual(self.palette[transparent], (255, 255, 255))
            lead = [i for i, p in enumerate(pixels) if p == blue]
            self.assertGreater(len(lead), 1000)
            x = sum(i % self.width for i in lead) / len(lead) - (self.width - 1) / 2
            y = sum(i // self.width for i in lead) / len(lead) - (self.height - 1) / 2
            angles.append(math.degrees(math.atan2(x, -y)) % 360)
        steps = [(b - a) % 360 for a, b in zip(angles, angles[1:] + angles[:1])]
        for step in steps:
            self.assertAlmostEqual(step, 45, delta=1)

    def test_script_makes_the_committed_file(self):
        self.assertEqual(load_script().make_gif(), self.data)

    def test_encoder_survives_a_full_code_table(self):
        # Noise fills the 4096-entry table many times over.
        import random
        rng = random.Random(7)
        pixels = bytes(rng.randrange(4) for _ in range(200000))
        encoded = load_script().lzw_encode(pixels, 2)
        self.assertEqual(lzw_decode(encoded, 2, len(pixels)), pixels)


def load_script():
    spec = importlib.util.spec_from_file_location("make_loading_gif", HERE / "make_loading_gif.py")
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


if __name__ == "__main__":
    sys.exit(unittest.main())
