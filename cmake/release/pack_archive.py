#!/usr/bin/env python3
"""Packs one installed folder into a release archive that is the same bytes from the same
files, wherever and whenever it is packed: members in name order, every time the given one
(the commit's), owner root, modes rw-r--r-- or rwxr-xr-x, nothing of the packing machine.

  pack_archive.py FOLDER ARCHIVE SECONDS

FOLDER is packed under its own name; ARCHIVE ends in .tar.gz or .zip; SECONDS is the time
stamp of every member (seconds since 1970, UTC).
"""
import gzip
import io
import os
import stat
import sys
import tarfile
import time
import zipfile


def members(folder):
    """(path inside the archive, path on disk) of every folder and file, in name order."""
    top = os.path.basename(os.path.normpath(folder))
    found = [(top, folder)]
    for root, folders, files in os.walk(folder):
        folders.sort()
        for name in sorted(folders + files):
            path = os.path.join(root, name)
            found.append((top + "/" + os.path.relpath(path, folder).replace(os.sep, "/"), path))
    return sorted(found)


def mode_of(path):
    executable = os.path.isdir(path) or os.stat(path).st_mode & stat.S_IXUSR
    return 0o755 if executable else 0o644


def pack_tar(folder, archive, seconds):
    data = io.BytesIO()
    with tarfile.open(fileobj=data, mode="w", format=tarfile.GNU_FORMAT) as tar:
        for name, path in members(folder):
            info = tar.gettarinfo(path, arcname=name)
            info.uid = info.gid = 0
            info.uname = info.gname = "root"
            info.mtime = seconds
            info.mode = mode_of(path)
            if info.isfile():
                with open(path, "rb") as file:
                    tar.addfile(info, file)
            else:
                tar.addfile(info)
    with open(archive, "wb") as out:
        # no file name and the given time in the gzip header
        with gzip.GzipFile(filename="", mode="wb", fileobj=out, mtime=seconds,
                           compresslevel=9) as packed:
            packed.write(data.getvalue())


def pack_zip(folder, archive, seconds):
    # zip keeps local times of two-second steps from 1980 on
    stamp = time.gmtime(max(seconds, 315532800))[:6]
    with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED, compresslevel=9) as packed:
        for name, path in members(folder):
            directory = os.path.isdir(path)
            info = zipfile.ZipInfo(name + ("/" if directory else ""), date_time=stamp)
            info.create_system = 3  # the modes below are Unix modes
            info.external_attr = ((stat.S_IFDIR if directory else stat.S_IFREG) |
                                  mode_of(path)) << 16
            if directory:
                packed.writestr(info, b"")
            else:
                info.compress_type = zipfile.ZIP_DEFLATED
                with open(path, "rb") as file:
                    packed.writestr(info, file.read())


def main(argv):
    if len(argv) != 3:
        sys.exit(__doc__)
    folder, archive, seconds = argv[0], argv[1], int(argv[2])
    if archive.endswith(".tar.gz"):
        pack_tar(folder, archive, seconds)
    elif archive.endswith(".zip"):
        pack_zip(folder, archive, seconds)
    else:
        sys.exit(f"pack_archive.py: {archive}: the name must end in .tar.gz or .zip")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
