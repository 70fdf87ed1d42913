#!/usr/bin/env python3
"""Draws the download window's picture: a green globe with a green arrow
pointing down, 256 x 256 with transparency. Writes download.png beside
this script (or to the path given as the first argument)."""
import math
import os
import sys

import raster

SIZE = 256
CX, CY, R = 112.0, 112.0, 100.0
GLOBE_LIGHT = (120, 214, 110)
GLOBE_DARK = (20, 120, 45)
GRID = (225, 250, 215)
RIM = (12, 84, 32)
ARROW_TOP = (60, 190, 60)
ARROW_BOTTOM = (10, 110, 35)
OUTLINE = (255, 255, 255)
OUTLINE_WIDTH = 7.0
ARROW = [(162, 112), (212, 112), (212, 176), (246, 176), (187, 246), (128, 176), (162, 176)]
GRID_STEP = math.radians(30)
GRID_HALF_WIDTH = 2.2  # pixels
TILT = math.radians(20)  # turns the meridians a little, as on a desk globe


def globe(x, y):
    u = (x - CX) / R
    v = (y - CY) / R
    d2 = u * u + v * v
    if d2 > 1.0:
        return None
    z = math.sqrt(1.0 - d2)
    # Light from the upper left.
    light = max(0.0, (-0.45 * u - 0.55 * v + 0.7 * z))
    colour = raster.mix(GLOBE_DARK, GLOBE_LIGHT, min(1.0, light))
    # Parallels and meridians of a sphere, drawn with a constant width on screen.
    lat = math.asin(max(-1.0, min(1.0, v)))
    lon = math.atan2(u, z) + TILT
    lat_off = abs(lat - round(lat / GRID_STEP) * GRID_STEP)
    lon_off = abs(lon - round(lon / GRID_STEP) * GRID_STEP)
    on_parallel = lat_off * R * max(0.2, math.cos(lat)) < GRID_HALF_WIDTH * 1.2
    on_meridian = lon_off * R * math.cos(lat) * z < GRID_HALF_WIDTH and abs(v) < 0.87
    if on_parallel or on_meridian:
        colour = raster.mix(colour, GRID, 0.55)
    # A darker rim gives the ball its edge.
    if math.sqrt(d2) * R > R - 3.0:
        colour = RIM
    return colour


def shader(x, y):
    if raster.inside_polygon(x, y, ARROW):
        t = (y - ARROW[0][1]) / (ARROW[4][1] - ARROW[0][1])
        r, g, b = raster.mix(ARROW_TOP, ARROW_BOTTOM, max(0.0, min(1.0, t)))
        return (r, g, b, 255)
    if raster.distance_to_polygon(x, y, ARROW) <= OUTLINE_WIDTH:
        return OUTLINE + (255,)
    colour = globe(x, y)
    if colour is None:
        return (0, 0, 0, 0)
    return colour + (255,)


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "download.png")
    with open(out, "wb") as f:
        f.write(raster.png_bytes(raster.render(SIZE, SIZE, shader)))


if __name__ == "__main__":
    main()
