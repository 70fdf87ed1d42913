#!/usr/bin/env python3
"""Builds the update-server trees that the whole-run tests serve.

out/server/downloads/...  a complete, signed server with the "new" fixtures
out/extras/<case>/...     signed archives that misbehave in one way each
"""
import argparse
import os
import shutil
import subprocess
import zipfile

ENTRIES = [("TarnProSis", "1.1.0.61"), ("TarnPDV", "1.1.0.58"),
           ("TarnPro", "1.1.0.56"), ("QuovaBackUp", "1.0.0.12")]


def sign(key, path):
    name = os.path.basename(path)
    subprocess.run(["minisign", "-S", "-s", key, "-m", path, "-x", path + ".minisig",
                    "-t", "timestamp:0\tfile:" + name + "\thashed"],
                   check=True, stdout=subprocess.DEVNULL, stdin=subprocess.DEVNULL)


def make_zip(path, members):
    """members: list of (name in archive, source file or bytes)."""
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as archive:
        for name, source in members:
            if isinstance(source, bytes):
                archive.writestr(name, source)
            else:
                archive.write(source, name)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--fixtures", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--out", required=True)
    args = parser.parse_args()

    shutil.rmtree(args.out, ignore_errors=True)
    new = os.path.join(args.fixtures, "new")
    downloads = os.path.join(args.out, "server", "downloads")
    tarnpro = os.path.join(downloads, "tarnpro")
    os.makedirs(tarnpro)

    for entry, version in ENTRIES:
        archive = os.path.join(tarnpro, "%s_%s.zip" % (entry, version))
        make_zip(archive, [(entry + ".exe", os.path.join(new, entry + ".exe")),
                           ("leiame/notas.txt", b"notas da versao\r\n")])
        sign(args.key, archive)
    with open(os.path.join(tarnpro, "versao.txt"), "wb") as manifest:
        manifest.write(b"".join(v.encode() + b"\r\n" for _, v in ENTRIES))

    library = os.path.join(args.fixtures, "special", "noversion.exe")
    for folder, name in [("firebird", "gbak.exe"), ("firebird", "gfix.exe"),
                         ("firebird", "fbclient.dll"), ("sqlite", "sqlite3.dll"),
                         ("sqlite", "sqlite3.def")]:
        target_dir = os.path.join(downloads, folder, "win64")
        os.makedirs(target_dir, exist_ok=True)
        target = os.path.join(target_dir, name)
        if name.endswith(".def"):
            with open(target, "wb") as text:
                text.write(b"EXPORTS\r\nsqlite3_open\r\n")
        else:
            shutil.copyfile(library, target)
            sign(args.key, target)

    extras = os.path.join(args.out, "extras")
    pdv_exe = os.path.join(new, "TarnPDV.exe")
    # An archive without the entry's executable.
    path = os.path.join(extras, "noexe", "TarnPDV_1.1.0.58.zip")
    make_zip(path, [("outro.txt", b"sem executavel\r\n")])
    sign(args.key, path)
    # An archive whose names lead out of the versions folder.
    path = os.path.join(extras, "escape", "TarnPDV_1.1.0.58.zip")
    make_zip(path, [("TarnPDV.exe", pdv_exe), ("../fora.txt", b"x")])
    sign(args.key, path)
    # A manifest line with a trailing blank names an archive with that blank.
    path = os.path.join(extras, "blank", "TarnPDV_1.1.0.58 .zip")
    make_zip(path, [("TarnPDV.exe", pdv_exe)])
    sign(args.key, path)
    # Bytes that differ from what was signed.
    good = os.path.join(tarnpro, "TarnPDV_1.1.0.58.zip")
    path = os.path.join(extras, "tampered", "TarnPDV_1.1.0.58.zip")
    make_zip(path, [("TarnPDV.exe", pdv_exe), ("extra.txt", b"inserido")])
    shutil.copyfile(good + ".minisig", path + ".minisig")
    # A signed archive that is damaged inside (CRC of its only entry broken).
    path = os.path.join(extras, "damaged", "TarnPDV_1.1.0.58.zip")
    make_zip(path, [("TarnPDV.exe", b"MZ" + b"\0" * 4096)])
    with open(path, "r+b") as damaged:
        data = bytearray(damaged.read())
        offset = data.find(b"PK\x01\x02")
        data[offset + 16] ^= 0xFF  # CRC-32 in the central directory
        local = data.find(b"PK\x03\x04")
        data[local + 14] ^= 0xFF  # CRC-32 in the local header
        damaged.seek(0)
        damaged.write(data)
    sign(args.key, path)

    # A genuinely signed older build: 1.1.0.9 against an installed 1.1.0.10.
    path = os.path.join(extras, "older", "TarnPDV_1.1.0.9.zip")
    make_zip(path, [("TarnPDV.exe", os.path.join(args.fixtures, "older", "TarnPDV.exe"))])
    sign(args.key, path)

    with open(os.path.join(args.out, "stamp"), "w") as stamp:
        stamp.write("ok\n")


if __name__ == "__main__":
    main()
