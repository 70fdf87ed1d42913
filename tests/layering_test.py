#!/usr/bin/env python3
"""Every include in src/ points down the layers (or sideways within a layer),
and no file names a type of a layer above its own.

Each layer lists the layers it may use. A file may include headers of its own
layer and of those; test files may also include the test support. A forward
declaration (`class X;` / `struct X;`) of a type that a layer the file may not
use declares is a climb too, hidden from the include check. The bottom layer
and the rulebook that the publishing tool shares (release) hold no window: no
view seam (a class named ...View) and no text for the user (a string literal
beyond ASCII); each layer above declares the seam it drives. No two modules (a
header with its sources, platform files included) include each other's
headers: one of them belongs below the other (in tools/ too, whose folders
are include directories, so no two headers of a tool share a name). Prints
each violation and exits 1 when there is one.
"""
import pathlib
import re
import sys

# Layer -> the layers it may use, from the bottom.
USES = {
    "base": [],
    "config": ["base"],
    "net": ["base"],
    "signature": ["base"],
    "formats": ["base"],
    "release": ["base", "signature", "formats"],
    "syscheck": ["base"],
    "download": ["base", "config", "net", "signature"],
    "update": ["base", "config", "net", "signature", "formats", "release", "syscheck", "download"],
    "ui": ["base", "config", "net", "signature", "formats", "release", "syscheck", "download",
           "update"],
    "launcher": ["base", "config", "net", "signature", "formats", "release", "syscheck", "download",
                 "update", "ui"],
}
# Layers that know of no window (the rulebook is linked by the publishing tool too).
WINDOWLESS = {"base", "release"}
NON_ASCII_LITERAL = re.compile(r'"[^"\n]*[^\x00-\x7f][^"\n]*"')
COMMENT = re.compile(r"//[^\n]*")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)
FORWARD = re.compile(r"^\s*(?:class|struct)\s+([A-Za-z_]\w*)\s*;", re.MULTILINE)
DEFINITION = re.compile(r"^\s*(?:class|struct)\s+(?:\[\[[^\]]*\]\]\s*)?([A-Za-z_]\w*)\b[^;]*?\{",
                        re.MULTILINE)


def sources(src: pathlib.Path):
    for path in sorted(src.rglob("*")):
        if path.suffix in {".h", ".cpp"}:
            yield path, path.relative_to(src).parts[0], path.read_text(encoding="utf-8")


def defining_layers(src: pathlib.Path):
    """Type name -> the layers whose headers define it."""
    owners = {}
    for path, layer, text in sources(src):
        if path.suffix == ".h":
            for name in DEFINITION.findall(text):
                owners.setdefault(name, set()).add(layer)
    return owners


def violations(src: pathlib.Path):
    owners = defining_layers(src)
    for path, layer, text in sources(src):
        if layer not in USES:
            yield f"{path}: folder '{layer}' is not a known layer"
            continue
        allowed = {layer, *USES[layer]}
        if path.name.endswith("_test.cpp"):
            allowed.add("support")
        for target in INCLUDE.findall(text):
            top = target.split("/")[0] if "/" in target else None
            if top is None:
                yield f"{path}: include \"{target}\" names no layer"
            elif top not in allowed:
                yield f"{path}: include \"{target}\" climbs from {layer} to {top}"
        if layer in WINDOWLESS and not path.name.endswith("_test.cpp"):
            for name in DEFINITION.findall(text):
                if name.endswith("View"):
                    yield f"{path}: {layer} declares the window seam {name}"
            if NON_ASCII_LITERAL.search(COMMENT.sub("", text)):
                yield f"{path}: {layer} holds a text for the user"
        for name in FORWARD.findall(text):
            homes = owners.get(name, set())
            if homes and not homes & allowed:
                yield (f"{path}: forward declaration of {name} climbs from {layer} to "
                       f"{', '.join(sorted(homes))}")


def module_of(path: pathlib.Path) -> pathlib.Path:
    """x.h, x.cpp, x_win.cpp and x_posix.cpp are one module, x."""
    stem = path.with_suffix("")
    for platform in ("_win", "_posix"):
        if stem.name.endswith(platform):
            return stem.with_name(stem.name[: -len(platform)])
    return stem


def tool_folders(root: pathlib.Path):
    """The include directories of the tools below root: each tool's folder and
    every folder in it (tools/CMakeLists name a header by its file name)."""
    return [folder for tool in sorted(root.iterdir()) if tool.is_dir()
            for folder in [tool, *sorted(p for p in tool.rglob("*") if p.is_dir())]]


def shared_header_names(root: pathlib.Path):
    """Headers of one tool that share a file name: with every folder an include
    directory, an include of that name would reach whichever comes first."""
    for tool in sorted(p for p in root.iterdir() if p.is_dir()):
        seen = {}
        for header in sorted(tool.rglob("*.h")):
            if header.name in seen:
                yield (f"{header.relative_to(root)} and {seen[header.name].relative_to(root)} "
                       f"share a name")
            seen.setdefault(header.name, header)


def mutual_includes(root: pathlib.Path, include_dirs=()):
    """Pairs of modules below root that include each other's headers; test
    files aside. An include names a file beside the includer, below root or in
    one of include_dirs."""
    uses = {}
    for path in sorted(root.rglob("*")):
        if path.suffix not in {".h", ".cpp"} or path.name.endswith("_test.cpp"):
            continue
        module = module_of(path)
        for target in INCLUDE.findall(path.read_text(encoding="utf-8")):
            for candidate in (path.parent / target, root / target,
                              *(folder / target for folder in include_dirs)):
                if candidate.is_file():
                    used = module_of(candidate)
                    if used != module:
                        uses.setdefault(module, set()).add(used)
                    break
    for module, used in sorted(uses.items()):
        for other in sorted(used):
            if module < other and module in uses.get(other, set()):
                yield (f"{module.relative_to(root)} and {other.relative_to(root)} include each "
                       f"other's headers")


def main():
    src = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).parents[1] / "src")
    found = list(violations(src))
    found += mutual_includes(src)
    tools = src.parent / "tools"
    if tools.is_dir():
        found += mutual_includes(tools, tool_folders(tools))
        found += shared_header_names(tools)
    for line in found:
        print(line)
    if found:
        return 1
    print(f"includes of {src} point down: " + "; ".join(f"{k} < {', '.join(v) or '-'}"
                                                      for k, v in USES.items()))
    return 0


if __name__ == "__main__":
    sys.exit(main())
