#!/usr/bin/env python3
"""Builds the packages the archive tests unpack.

make_packages.py OUT SANDBOX NAME...

Writes each named package (see PACKAGES) into OUT. SANDBOX is the folder around the test's
unpack folder (SANDBOX/a/b/c/d/TmpTmp): the hostile packages aim at it with "../" names,
absolute names and links, so that whatever escapes lands where the test looks. RAR packages
are written here (stored entries, RAR 4), as no free tool makes them; 7z packages need 7zz or
7z on PATH. Exit status 2 when a package cannot be built here.
"""
import io
import os
import shutil
import stat
import struct
import subprocess
import sys
import tarfile
import tempfile
import warnings
import zipfile
import zlib

LINK = stat.S_IFLNK | 0o777
FOLDER = stat.S_IFDIR | 0o755
PLAIN = stat.S_IFREG | 0o644
NESTED = {"deep/er/still/x.vup": b"deep", "UPDATE.VUP": b"top", "deep/readme.txt": b"text"}


class CannotBuild(Exception):
    pass


# ---- ZIP -----------------------------------------------------------------------------------

def zip_package(path, entries):
    """entries: (name, data, unix_mode or None)."""
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data, mode in entries:
            info = zipfile.ZipInfo(name)
            info.compress_type = zipfile.ZIP_DEFLATED
            if mode is not None:
                info.create_system = 3  # Unix, so that the mode bits count
                info.external_attr = mode << 16
            z.writestr(info, data)


def nested_zip(path, sandbox):
    zip_package(path, [(name, data, None) for name, data in NESTED.items()])


def dotdot_zip(path, sandbox):
    zip_package(path, [
        ("../../escaped_dotdot_2", b"bad", None),
        ("../../../../escaped_dotdot_4", b"bad", None),
        ("pkg/../../../escaped_dotdot_mid", b"bad", None),
        ("pkg/a.vup", b"good", None),
    ])


def absolute_zip(path, sandbox):
    zip_package(path, [
        (sandbox + "/escaped_absolute", b"bad", None),
        (sandbox + "/outside/escaped_absolute", b"bad", None),
        ("pkg/a.vup", b"good", None),
    ])


def link_out_zip(path, sandbox):
    zip_package(path, [
        ("abs", (sandbox + "/outside").encode(), LINK),
        ("abs/escaped_through_abs", b"bad", None),
        ("rel", b"../../../../outside", LINK),
        ("rel/escaped_through_rel", b"bad", None),
        ("up.vup", (sandbox + "/canary.vup").encode(), LINK),
        ("rel_up.vup", b"../../../../canary.vup", LINK),
    ])


def link_chain_zip(path, sandbox):
    # Each link points inside the folder it lies in as written, but followed one after the
    # other they climb out.
    zip_package(path, [
        ("sub/", b"", FOLDER),
        ("sub/l", b"..", LINK),
        ("sub/l/l2", b"..", LINK),
        ("sub/l/l2/escaped_chain", b"bad", None),
        ("sub/l/l2/l3", b"../../..", LINK),
        ("sub/l/l2/l3/escaped_chain_deep", b"bad", None),
    ])


def link_then_file_zip(path, sandbox):
    zip_package(path, [
        ("lf", (sandbox + "/canary").encode(), LINK),
        ("lf", b"OVERWRITTEN", None),
        ("lf.vup", (sandbox + "/canary.vup").encode(), LINK),
        ("lf.vup", b"OVERWRITTEN", None),
    ])


def hardlink_zip(path, sandbox):
    # A tar under a ZIP name: the archivers go by content, and tar carries hard links.
    with tarfile.open(path, "w") as t:
        info = tarfile.TarInfo("h")
        info.type = tarfile.LNKTYPE
        info.linkname = sandbox + "/canary"
        t.addfile(info)
        info = tarfile.TarInfo("h")
        data = b"OVERWRITTEN"
        info.size = len(data)
        t.addfile(info, io.BytesIO(data))


# ---- RAR -----------------------------------------------------------------------------------

def rar_block(head_type, flags, body):
    rest = struct.pack("<BHH", head_type, flags, 7 + len(body)) + body
    return struct.pack("<H", zlib.crc32(rest) & 0xFFFF) + rest


def rar_package(path, entries):
    """Stored entries (name, data, unix_mode). Without a mode an entry comes from Windows, as
    from WinRAR: backslashes in the name, a trailing one for a folder. With a mode it comes
    from Unix, which is how RAR carries links."""
    out = bytearray(b"Rar!\x1a\x07\x00")
    out += rar_block(0x73, 0, struct.pack("<HI", 0, 0))
    for name, data, unix_mode in entries:
        folder = name.endswith("\\")
        raw_name = name.rstrip("\\").encode()
        if unix_mode is None:
            host, attributes = 2, (0x10 if folder else 0x20)
        else:
            host, attributes = 3, unix_mode
        flags = 0x8000 | (0x00E0 if folder else 0)  # sizes follow; a folder's dictionary bits
        body = struct.pack("<IIBIIBBHI", len(data), len(data), host, zlib.crc32(data),
                           0x5A210000, 20, 0x30, len(raw_name), attributes) + raw_name
        out += rar_block(0x74, flags, body) + data
    out += bytes.fromhex("c43d7b00400700")  # end of archive
    with open(path, "wb") as f:
        f.write(out)


def nested_rar(path, sandbox):
    folders = [("deep\\", b"", None), ("deep\\er\\", b"", None), ("deep\\er\\still\\", b"", None)]
    rar_package(path, folders + [(n.replace("/", "\\"), d, None) for n, d in NESTED.items()])


def dotdot_rar(path, sandbox):
    rar_package(path, [
        ("..\\..\\escaped_dotdot_rar", b"bad", None),
        ("pkg\\a.vup", b"good", None),
    ])


def absolute_rar(path, sandbox):
    rar_package(path, [
        (sandbox.replace("/", "\\") + "\\escaped_absolute_rar", b"bad", None),
        ("C:\\escaped_drive_rar", b"bad", None),
    ])


def link_out_rar(path, sandbox):
    rar_package(path, [
        ("abs", (sandbox + "/outside").encode(), LINK),
        ("abs/escaped_through_abs_rar", b"bad", PLAIN),
        ("up.vup", (sandbox + "/canary.vup").encode(), LINK),
    ])


# ---- 7z ------------------------------------------------------------------------------------

def run_7z(args, cwd):
    tool = shutil.which("7zz") or shutil.which("7z")
    if not tool:
        raise CannotBuild("no 7-Zip to build 7z packages")
    subprocess.run([tool] + args, cwd=cwd, check=True, stdout=subprocess.DEVNULL)


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def rename_in_header(path, old, new):
    """Renames entries of a 7z archive written with an uncompressed header; fixes both CRCs."""
    b = bytearray(open(path, "rb").read())
    offset, size, _ = struct.unpack_from("<QQI", b, 12)
    start = 32 + offset
    header = bytes(b[start:start + size])
    changed = header.replace(old.encode("utf-16-le"), new.encode("utf-16-le"))
    assert changed != header
    b[start:start + size] = changed
    struct.pack_into("<I", b, 28, zlib.crc32(changed))
    struct.pack_into("<I", b, 8, zlib.crc32(bytes(b[12:32])))
    open(path, "wb").write(b)


def nested_7z(path, sandbox):
    with tempfile.TemporaryDirectory() as work:
        for name, data in NESTED.items():
            write(os.path.join(work, name), data)
        run_7z(["a", path, "deep", "UPDATE.VUP"], work)


def dotdot_7z(path, sandbox):
    with tempfile.TemporaryDirectory() as work:
        write(os.path.join(work, "ZZ", "ZZ", "escaped_dotdot_7z"), b"bad")
        write(os.path.join(work, "pkg", "a.vup"), b"good")
        run_7z(["a", "-mhc=off", "-mx0", path, "ZZ/ZZ/escaped_dotdot_7z", "pkg"], work)
    rename_in_header(path, "ZZ", "..")  # 7-Zip itself stores no ".."


def absolute_7z(path, sandbox):
    # -spf keeps the full path, leading "/" included; the file exists only while it is packed.
    planted = os.path.join(sandbox, "escaped_absolute_7z")
    write(planted, b"bad")
    try:
        run_7z(["a", "-spf", path, planted], sandbox)
    finally:
        os.remove(planted)


def link_out_7z(path, sandbox):
    with tempfile.TemporaryDirectory() as work:
        write(os.path.join(work, "pkg", "a.vup"), b"good")
        os.symlink(sandbox + "/outside", os.path.join(work, "abs"))
        os.symlink("../../../../outside", os.path.join(work, "rel"))
        os.symlink(sandbox + "/canary.vup", os.path.join(work, "up.vup"))
        run_7z(["a", "-snl", path, "abs", "rel", "up.vup", "pkg"], work)


PACKAGES = {
    "nested.zip": nested_zip,
    "dotdot.zip": dotdot_zip,
    "absolute.zip": absolute_zip,
    "link_out.zip": link_out_zip,
    "link_chain.zip": link_chain_zip,
    "link_then_file.zip": link_then_file_zip,
    "hardlink.zip": hardlink_zip,
    "nested.rar": nested_rar,
    "dotdot.rar": dotdot_rar,
    "absolute.rar": absolute_rar,
    "link_out.rar": link_out_rar,
    "nested.7z": nested_7z,
    "dotdot.7z": dotdot_7z,
    "absolute.7z": absolute_7z,
    "link_out.7z": link_out_7z,
}


def main():
    warnings.simplefilter("ignore")  # the duplicate names are meant
    out, sandbox, names = sys.argv[1], sys.argv[2], sys.argv[3:]
    try:
        for name in names:
            PACKAGES[name](os.path.join(out, name), sandbox)
    except CannotBuild as reason:
        print(reason, file=sys.stderr)
        sys.exit(2)


if __name__ == "__main__":
    main()
