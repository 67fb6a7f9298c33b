#!/usr/bin/env python3
"""Writes the model archives (.nv3) of the scene engine's model tests into OUT_DIR.

Real models: SKINNED_DIR is a model folder ("model/" with the bundle converted from assimp's
animation_with_skeleton.fbx, its scene, material and texture), BOX_GPB the bundle converted
from assimp's OBJ/box.obj. Archives are written by the zip tool and by Python's zipfile,
deflated and stored. Hostile archives are written with zipfile: names that lead outside the
folder, a link entry, an entry of 300 MiB of zeros. Every archive stays under 1 MiB except
the large ones the cancel test asks for (--large) and the benchmark's (--bench: the skinned
model beside 48 MiB of seeded random bytes, an archive of about 50 MB).

Usage: make_archives.py SKINNED_DIR BOX_GPB OUT_DIR [--large] [--bench]
"""
import os
import random
import shutil
import stat
import subprocess
import sys
import tempfile
import zipfile

VERSION_4 = b'{"format": 4}\n'

# Version file texts and whether the loader accepts them.
VERSIONS = {
    "v4": (b'{"format": 4}', True),
    "vminus1": (b'{"format": -1}', True),
    "v0": (b'{"format": 0}', True),
    "vcomments": (b'// written by the exporter\n{ /* the model format */ "format": 3 }\n', True),
    "v5": (b'{"format": 5}', False),
    "vtext": (b'{"format": "4"}', False),
    "vreal": (b'{"format": 4.0}', False),
    "v2pow31": (b'{"format": 2147483648}', False),
    "vminus2pow31minus1": (b'{"format": -2147483649}', False),
    "varray": (b'[{"format": 4}]', False),
    "vnoformat": (b'{"version": 4}', False),
    "vbroken": (b'{"format": 4', False),
    "vempty": (b'', False),
}


def write_zip(path, entries, compression=zipfile.ZIP_DEFLATED):
    """entries: list of (name, bytes) or (ZipInfo, bytes)."""
    with zipfile.ZipFile(path, "w", compression=compression) as z:
        for name, data in entries:
            z.writestr(name, data)


def folder_entries(root):
    out = []
    for dirpath, _, files in sorted(os.walk(root)):
        for f in sorted(files):
            full = os.path.join(dirpath, f)
            with open(full, "rb") as fh:
                out.append((os.path.relpath(full, root), fh.read()))
    return out


def main():
    skinned, box_gpb, out = sys.argv[1], sys.argv[2], sys.argv[3]
    large = "--large" in sys.argv[4:]
    bench = "--bench" in sys.argv[4:]
    os.makedirs(out, exist_ok=True)
    with open(box_gpb, "rb") as fh:
        box = fh.read()

    # The skinned model: staged with its version file, zipped by the zip tool (deflated) and by
    # zipfile (stored).
    stage = tempfile.mkdtemp()
    try:
        shutil.copytree(os.path.join(skinned, "model"), os.path.join(stage, "model"))
        with open(os.path.join(stage, "model", "version"), "wb") as fh:
            fh.write(VERSION_4)
        target = os.path.abspath(os.path.join(out, "skinned.nv3"))
        subprocess.run(["zip", "-q", "-r", "-X", target, "model"], cwd=stage, check=True)
        write_zip(os.path.join(out, "skinned_stored.nv3"), folder_entries(stage), zipfile.ZIP_STORED)
        if bench:
            with open(os.path.join(stage, "model", "payload.bin"), "wb") as fh:
                fh.write(random.Random(118).randbytes(48 << 20))
            target = os.path.abspath(os.path.join(out, "bench.nv3"))
            subprocess.run(["zip", "-q", "-r", "-X", target, "model"], cwd=stage, check=True)
    finally:
        shutil.rmtree(stage)

    # The box with each version text; a folder entry first, as archivers write them.
    for name, (text, _) in VERSIONS.items():
        write_zip(os.path.join(out, "box_%s.nv3" % name),
                  [("model/", b""), ("model/model.gpb", box), ("model/version", text)])
    write_zip(os.path.join(out, "box.nv3"), [("model/model.gpb", box), ("model/version", VERSION_4)])
    # No version file: the files at the root.
    write_zip(os.path.join(out, "no_version.nv3"), [("model.gpb", box), ("version", VERSION_4)])
    with open(os.path.join(out, "not_zip.nv3"), "wb") as fh:
        fh.write(b"This is no zip archive, only text with a model's name.\n")
    write_zip(os.path.join(out, "empty.nv3"), [])

    good = [("model/model.gpb", box), ("model/version", VERSION_4)]
    write_zip(os.path.join(out, "dotdot.nv3"), good + [("../x", b"escaped\n")])
    write_zip(os.path.join(out, "dotdot_nested.nv3"), good + [("model/../../x", b"escaped\n")])
    write_zip(os.path.join(out, "backslash.nv3"), good + [("..\\x", b"escaped\n")])
    write_zip(os.path.join(out, "absolute.nv3"),
              good + [("/tmp/norvaso_nv3_absolute_probe/x", b"escaped\n")])
    link = zipfile.ZipInfo("model/link")
    link.create_system = 3
    link.external_attr = (stat.S_IFLNK | 0o777) << 16
    write_zip(os.path.join(out, "link.nv3"),
              good + [(link, b".."), ("model/link/escaped", b"escaped\n")])
    # 300 MiB of zeros in one entry: refused by the entry limit before anything is written.
    with zipfile.ZipFile(os.path.join(out, "huge.nv3"), "w", compression=zipfile.ZIP_DEFLATED) as z:
        for name, data in good:
            z.writestr(name, data)
        with z.open("model/zeros.bin", "w", force_zip64=True) as entry:
            chunk = bytes(1 << 20)
            for _ in range(300):
                entry.write(chunk)

    # Ten thousand and one empty files: more entries than an archive may hold, in a few
    # hundred kilobytes.
    write_zip(os.path.join(out, "many_entries.nv3"),
              good + [("model/e%05d" % i, b"") for i in range(9999)])

    if large:
        # Several large entries of zeros behind the model: slow enough to cancel during it.
        with zipfile.ZipFile(os.path.join(out, "large.nv3"), "w", compression=zipfile.ZIP_DEFLATED) as z:
            for name, data in good:
                z.writestr(name, data)
            chunk = bytes(1 << 20)
            for i in range(6):
                with z.open("model/padding%d.bin" % i, "w") as entry:
                    for _ in range(32):
                        entry.write(chunk)


if __name__ == "__main__":
    main()
