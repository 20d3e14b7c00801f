#!/usr/bin/env python3
"""Builds packages that unpack to far more than they weigh, for the unpack caps.

make_large_packages.py OUT NAME...

Each NAME is KIND.FORMAT with FORMAT zip, 7z or rar and KIND one of
  zeros   one 8 MiB file of zeros beside update.vup
  spread  256 files of 1 MiB of zeros: no single file is large
  many    300 empty files in 10 folders
RAR packages hold stored entries, so zeros.rar weighs its 8 MiB; spread.rar is not made.
Exit status 2 when a package cannot be built here.

Where VELTRO_PACKAGE_CACHE names a folder (the build folder's, set by ctest), each package is
built there once and copied from there after: a large package takes seconds to build, and
several test processes of each build ask for the same ones.
"""
import fcntl
import hashlib
import os
import shutil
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


def build(path, name):
    kind, form = name.split(".")
    WRITERS[form](path, KINDS[kind]())


def build_cached(cache, out, name):
    """Builds name into cache unless it is there, then copies it to out. Test processes run in
    parallel: the lock makes the second one wait for the first one's package rather than build
    it again, and a package enters the cache whole, under its name, or not at all. The cache
    is kept per version of the scripts that build the packages, so an edit to them counts."""
    here = os.path.dirname(os.path.abspath(__file__))
    scripts = hashlib.sha256()
    for script in ("make_large_packages.py", "make_packages.py"):
        with open(os.path.join(here, script), "rb") as f:
            scripts.update(f.read())
    cache = os.path.join(cache, scripts.hexdigest()[:16])
    os.makedirs(cache, exist_ok=True)
    cached = os.path.join(cache, name)
    with open(os.path.join(cache, ".lock"), "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        if not os.path.exists(cached):
            # Built under its own name, which tells 7-Zip the format, in a folder of its own.
            with tempfile.TemporaryDirectory(dir=cache) as work:
                build(os.path.join(work, name), name)
                os.replace(os.path.join(work, name), cached)
    shutil.copyfile(cached, os.path.join(out, name))


def main():
    out, names = sys.argv[1], sys.argv[2:]
    cache = os.environ.get("VELTRO_PACKAGE_CACHE")
    try:
        for name in names:
            if cache:
                build_cached(cache, out, name)
            else:
                build(os.path.join(out, name), name)
    except CannotBuild as reason:
        print(reason, file=sys.stderr)
        sys.exit(2)


if __name__ == "__main__":
    main()
