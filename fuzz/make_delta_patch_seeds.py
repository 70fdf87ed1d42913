#!/usr/bin/env python3
"""Writes the seeds of the delta_patch fuzz target (corpus/delta_patch/): patches of the target's
fixed 4096-byte source, valid ones and a few just wrong."""
import hashlib
import struct
import zlib
from pathlib import Path

SOURCE = bytes(((i * 131 + (i >> 8)) & 0xFF) for i in range(4096))
MAGIC = b"TarnPro delta 1\n"


def blake(data):
    return hashlib.blake2b(data, digest_size=64).digest()


def patch(steps, target, streams=None):
    """steps: (seek, add, extra) over SOURCE giving target."""
    control = b"".join(struct.pack("<qqq", *s) for s in steps)
    diff, extra, at, out = bytearray(), bytearray(), 0, 0
    for seek, add, more in steps:
        at += seek
        diff += bytes((target[out + i] - SOURCE[at + i]) & 0xFF for i in range(add))
        at += add
        out += add
        extra += target[out:out + more]
        out += more
    parts = streams or [zlib.compress(bytes(x), 9) for x in (control, diff, extra)]
    head = MAGIC + struct.pack("<Q", len(SOURCE)) + blake(SOURCE)
    head += struct.pack("<Q", len(target)) + blake(target)
    head += struct.pack("<QQQ", *(len(p) for p in parts))
    return head + b"".join(parts)


def main():
    here = Path(__file__).parent / "corpus" / "delta_patch"
    changed = bytearray(SOURCE[1000:3000])
    changed[500:510] = b"new bytes!"
    seeds = {
        "copy-middle": patch([(1000, 2000, 0)], SOURCE[1000:3000]),
        "changed-and-added": patch([(1000, 2000, 6), (-3000, 100, 0)],
                                   bytes(changed) + b"added!" + SOURCE[:100]),
        "all-new": patch([(0, 0, 5)], b"hello"),
        "empty-target": patch([], b""),
        "seek-outside": patch([], SOURCE[:10], [
            zlib.compress(struct.pack("<qqq", 5000, 10, 0)),
            zlib.compress(bytes(10)), zlib.compress(b"")]),
    }
    for name, data in seeds.items():
        (here / name).write_bytes(data)


if __name__ == "__main__":
    main()
