#!/usr/bin/env python3
"""The needs check and the system's loader agree on a plug-in's glibc versions.

  loader_agrees.py HOSTSIM PLUGIN HOST_LIBRARY [check_needs.py's options...]

The real plug-in is accepted by both: the check passes and the stand-in host (which loads with
dlopen) loads it. A copy whose newest needed glibc version is renamed to one no glibc has is
refused by both, each naming that version.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "check_needs.py")


def run(*words):
    done = subprocess.run(words, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    return done.returncode, done.stdout


def readelf():
    return os.environ.get("READELF", "readelf")


def newest_glibc_need(plugin):
    _, listing = run(readelf(), "-V", "-W", plugin)
    versions = re.findall(r"Name: (GLIBC_[\d.]+)\s+Flags:", listing)
    return max(versions, key=lambda v: tuple(int(p) for p in v[6:].split(".")))


def rename_version(plugin, version):
    """Renames `version` where the version needs name it (.dynstr), keeping its length."""
    _, sections = run(readelf(), "-S", "-W", plugin)
    found = re.search(r"\.dynstr\s+\S+\s+[0-9a-f]+\s+([0-9a-f]+)\s+([0-9a-f]+)", sections)
    start, size = int(found.group(1), 16), int(found.group(2), 16)
    data = bytearray(open(plugin, "rb").read())
    old = version.encode()
    at = data.find(b"\0" + old + b"\0", start, start + size)
    if at < 0:
        sys.exit(f"{version} is not in the string table of {plugin}")
    new = b"GLIBC_" + re.sub(rb"\d", b"9", old[6:])
    data[at + 1:at + 1 + len(new)] = new
    open(plugin, "wb").write(data)
    return new.decode()


def verdicts(hostsim, plugin, host, options):
    checked, check_said = run(sys.executable, CHECK, "plugin", plugin, host, *options)
    loaded, host_said = run(hostsim, "-c", f'loadPlugin "{plugin}"')
    return checked == 0, check_said, loaded == 0, host_said


def main(hostsim, plugin, host, *options):
    failures = []
    check_ok, check_said, load_ok, host_said = verdicts(hostsim, plugin, host, options)
    if not (check_ok and load_ok):
        failures.append(f"the plug-in itself: check {check_ok}, loader {load_ok}\n"
                        f"{check_said}{host_said}")
    with tempfile.TemporaryDirectory() as folder:
        copy = os.path.join(folder, os.path.basename(plugin))
        shutil.copyfile(plugin, copy)
        missing = rename_version(copy, newest_glibc_need(copy))
        check_ok, check_said, load_ok, host_said = verdicts(hostsim, copy, host, options)
        if check_ok or missing not in check_said:
            failures.append(f"the check passed a copy needing {missing}:\n{check_said}")
        if load_ok or f"version `{missing}' not found" not in host_said:
            failures.append(f"the loader took a copy needing {missing}:\n{host_said}")
    for failure in failures:
        print(failure)
    print("the check and the loader agree" if not failures else "they disagree")
    return 1 if failures else 0


if __name__ == "__main__":
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    sys.exit(main(*sys.argv[1:]))
