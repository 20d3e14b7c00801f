#!/usr/bin/env python3
"""Builds packages that unpack to far more than they weigh, for the unpack caps.

make_large_packages.py OUT NAME...

Each NAME is KIND.FORMAT with FORMAT zip, 7z or rar and KIND one of
  zeros   one 8 MiB file of zeros beside update.vup
  spread  256 files of 1 MiB of zeros: no single file is large
  many    300 empty files in 10 folders
RAR packages hold stored entries, so zeros.rar weighs its 8 MiB; spread.rar is not made.
Exit status 2 when a package cannot be built here.
"""
import os
import sys
import tempfile
import zipfile

from make_packages import CannotBuild, rar_package, run_7z

MIB = 1 << 20


def zeros():
    return {"zeros.bin": bytes(8 * MIB), "update.vup": b"update"}


def spread():
    return {"part%03d.bin" % i: bytes(MIB) for i in range(256)}


def many():
    return {"f%d/e%03d" % (i % 10, i): b"" for i in range(300)}


KINDS = {"zeros": zeros, "spread": spread, "many": many}


def write_zip(path, files):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in files.items():
            z.writestr(name, data)


def write_7z(path, files):
    with tempfile.TemporaryDirectory() as work:
        for name, data in files.items():
            full = os.path.join(work, name)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "wb") as f:
                # Holes read as zeros and cost the disk nothing.
                f.truncate(len(data)) if not data.strip(b"\0") else f.write(data)
        run_7z(["a", "-mx1", path] + sorted({name.split("/")[0] for name in files}), work)


def write_rar(path, files):
    if sum(len(data) for data in files.values()) > 8 * MIB + 1024:
        raise CannotBuild("a stored RAR package this large is not made")
    folders = sorted({name.rsplit("/", 1)[0] + "\\" for name in files if "/" in name})
    rar_package(path, [(f, b"", None) for f in folders] +
                [(name.replace("/", "\\"), data, None) for name, data in files.items()])


WRITERS = {"zip": write_zip, "7z": write_7z, "rar": write_rar}


def main():
    out, names = sys.argv[1], sys.argv[2:]
    try:
        for name in names:
            kind, form = name.split(".")
            WRITERS[form](os.path.join(out, name), KINDS[kind]())
    except CannotBuild as reason:
        print(reason, file=sys.stderr)
        sys.exit(2)


if __name__ == "__main__":
    main()
