#!/usr/bin/env python3
"""Every include in src/ points down the layers (or sideways within a layer).

The layers from the bottom: base, state, syscheck, download, update, launcher.
A file may include headers of its own layer and of the layers below it; test
files may also include the test support. Prints each include that climbs and
exits 1 when there is one.
"""
import pathlib
import re
import sys

LAYERS = ["base", "state", "syscheck", "download", "update", "launcher"]
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)


def violations(src: pathlib.Path):
    for path in sorted(src.rglob("*")):
        if path.suffix not in {".h", ".cpp"}:
            continue
        layer = path.relative_to(src).parts[0]
        if layer not in LAYERS:
            yield f"{path}: folder '{layer}' is not a known layer"
            continue
        allowed = set(LAYERS[: LAYERS.index(layer) + 1])
        if path.name.endswith("_test.cpp"):
            allowed.add("support")
        for target in INCLUDE.findall(path.read_text(encoding="utf-8")):
            top = target.split("/")[0] if "/" in target else None
            if top is None:
                yield f"{path}: include \"{target}\" names no layer"
            elif top not in allowed:
                yield f"{path}: include \"{target}\" climbs from {layer} to {top}"


def main():
    src = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).parents[1] / "src")
    found = list(violations(src))
    for line in found:
        print(line)
    if found:
        return 1
    print(f"includes of {src} point down: {' < '.join(LAYERS)}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
