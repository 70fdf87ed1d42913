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


def number(value):
    """LEB128 of an unsigned number."""
    out = bytearray()
    while value >= 0x80:
        out.append((value & 0x7F) | 0x80)
        value >>= 7
    out.append(value)
    return bytes(out)


def signed(value):
    return number(((value << 1) ^ (value >> 63)) & (2**64 - 1))


def runs(diff):
    """The diff stream's runs: zeros, then bytes as they are."""
    out, at = bytearray(), 0
    while at < len(diff):
        zeros = at
        while zeros < len(diff) and diff[zeros] == 0:
            zeros += 1
        literal = zeros
        while literal < len(diff) and diff[literal] != 0:
            literal += 1
        out += number(zeros - at) + number(literal - zeros) + diff[zeros:literal]
        at = literal
    return bytes(out)


def patch(steps, target, streams=None):
    """steps: (seek, add, extra) over SOURCE giving target."""
    control = b"".join(signed(s) for step in steps for s in step)
    diff, extra, at, out = bytearray(), bytearray(), 0, 0
    for seek, add, more in steps:
        at += seek
        diff += bytes((target[out + i] - SOURCE[at + i]) & 0xFF for i in range(add))
        at += add
        out += add
        extra += target[out:out + more]
        out += more
    parts = streams or [zlib.compress(x, 9) for x in (control, runs(bytes(diff)), bytes(extra))]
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
            zlib.compress(signed(5000) + signed(10) + signed(0)),
            zlib.compress(runs(bytes(10))), zlib.compress(b"")]),
    }
    for name, data in seeds.items():
        (here / name).write_bytes(data)


if __name__ == "__main__":
    main()
