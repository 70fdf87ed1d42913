#!/usr/bin/env python3
"""Makes loading.gif: the launcher's loading animation.

A looping spinner of eight dots on a circle in the suite's blue; the lead dot
moves one place per frame, with a fading tail behind it. 461 x 461 pixels,
8 frames of 200 ms, white shown as transparent. Standard library only, so the
picture can be rebuilt anywhere: python3 resources/make_loading_gif.py [OUT]
"""

import math
import struct
import sys
from pathlib import Path

SIZE = 461
FRAMES = 8
DELAY_CS = 20  # hundredths of a second per frame
DOTS = 8
RING_RADIUS = 160
DOT_RADIUS = 34

WHITE = (255, 255, 255)
BLUE = (5, 81, 126)


def tint(color, share):
    """The color mixed with white; share is the part of the color kept."""
    return tuple(round(c * share + 255 * (1 - share)) for c in color)


# Index 0 is the transparent background; 1 the lead dot, 2 its tail, 3 the rest.
PALETTE = [WHITE, BLUE, tint(BLUE, 0.55), tint(BLUE, 0.22)]
MIN_CODE_SIZE = 2  # GIF's smallest; enough for four colors


def dot_centres():
    """Centres of the dots, clockwise from the top."""
    centre = (SIZE - 1) / 2
    return [
        (centre + RING_RADIUS * math.sin(2 * math.pi * k / DOTS),
         centre - RING_RADIUS * math.cos(2 * math.pi * k / DOTS))
        for k in range(DOTS)
    ]


def frame_pixels(frame):
    """Palette indices of one frame, row by row."""
    pixels = bytearray(SIZE * SIZE)
    for k, (cx, cy) in enumerate(dot_centres()):
        behind = (frame - k) % DOTS
        color = 1 if behind == 0 else 2 if behind == 1 else 3
        for y in range(int(cy - DOT_RADIUS), int(cy + DOT_RADIUS) + 2):
            for x in range(int(cx - DOT_RADIUS), int(cx + DOT_RADIUS) + 2):
                if (x - cx) ** 2 + (y - cy) ** 2 <= DOT_RADIUS ** 2:
                    pixels[y * SIZE + x] = color
    return bytes(pixels)


def lzw_encode(pixels, min_code_size):
    """GIF's variable-width LZW, codes packed from the low bit up."""
    clear = 1 << min_code_size
    end = clear + 1
    out = bytearray()
    bits = 0
    nbits = 0

    def emit(code, width):
        nonlocal bits, nbits
        bits |= code << nbits
        nbits += width
        while nbits >= 8:
            out.append(bits & 0xFF)
            bits >>= 8
            nbits -= 8

    def reset():
        return {(None, i): i for i in range(clear)}, end + 1, min_code_size + 1

    table, next_code, width = reset()
    emit(clear, width)
    prefix = None
    for value in pixels:
        key = (prefix, value)
        if prefix is None:
            prefix = value
            continue
        if key in table:
            prefix = table[key]
            continue
        emit(prefix, width)
        if next_code < 4096:
            table[key] = next_code
            next_code += 1
            # The reader adds its entry one code later, hence ">" not ">=".
            if next_code > (1 << width) and width < 12:
                width += 1
        else:
            emit(clear, width)
            table, next_code, width = reset()
        prefix = value
    if prefix is not None:
        emit(prefix, width)
    emit(end, width)
    if nbits:
        out.append(bits & 0xFF)
    return bytes(out)


def sub_blocks(data):
    chunks = [data[i:i + 255] for i in range(0, len(data), 255)]
    return b"".join(bytes([len(c)]) + c for c in chunks) + b"\x00"


def make_gif():
    table_bits = MIN_CODE_SIZE - 1  # size field: 2 ** (n + 1) entries
    gif = bytearray(b"GIF89a")
    gif += struct.pack("<HHBBB", SIZE, SIZE, 0x80 | (7 << 4) | table_bits, 0, 0)
    for color in PALETTE:
        gif += bytes(color)
    # Loop for ever.
    gif += b"\x21\xFF\x0BNETSCAPE2.0\x03\x01" + struct.pack("<H", 0) + b"\x00"
    for frame in range(FRAMES):
        # Disposal 2 (back to background) so that no dot stays behind;
        # index 0 transparent.
        gif += b"\x21\xF9\x04" + bytes([(2 << 2) | 1]) + struct.pack("<H", DELAY_CS) + b"\x00\x00"
        gif += b"\x2C" + struct.pack("<HHHHB", 0, 0, SIZE, SIZE, 0)
        gif += bytes([MIN_CODE_SIZE]) + sub_blocks(lzw_encode(frame_pixels(frame), MIN_CODE_SIZE))
    gif += b"\x3B"
    return bytes(gif)


def main():
    target = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).with_name("loading.gif")
    target.write_bytes(make_gif())


if __name__ == "__main__":
    main()
