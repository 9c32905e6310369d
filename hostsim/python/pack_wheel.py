#!/usr/bin/env python3
"""Packs the laid-out hostsim package into a wheel with the wheel tool (wheel pack), which
writes the RECORD of every file and names the wheel by the tag given.

The programs and libraries go in without their debugging information (strip --strip-debug).
The README is the wheel's long description (pip show -v, a package index's page), and says
where the documentation is.

usage: pack_wheel.py PACKAGE_DIR OUTPUT_DIR VERSION TAG README [STRIP]"""
import os
import shutil
import subprocess
import sys
import tempfile

package, output, version, tag, readme = sys.argv[1:6]
strip = sys.argv[6] if len(sys.argv) > 6 else None

METADATA = f"""Metadata-Version: 2.1
Name: hostsim
Version: {version}
Summary: The BreltFX stand-in host as a Python module, with a pytest plug-in
License: see the BreltFX licence
Requires-Python: =={sys.version_info[0]}.{sys.version_info[1]}.*
Description-Content-Type: text/markdown

{open(readme, encoding="utf-8").read()}"""
WHEEL = f"""Wheel-Version: 1.0
Generator: breltfx pack_wheel.py
Root-Is-Purelib: false
Tag: {tag}
"""
# registered under its module's name, so that "-p hostsim.pytest_plugin" names the same one
ENTRY_POINTS = """[pytest11]
hostsim.pytest_plugin = hostsim.pytest_plugin
"""

with tempfile.TemporaryDirectory() as scratch:
    staged = os.path.join(scratch, f"hostsim-{version}")
    shutil.copytree(package, os.path.join(staged, "hostsim"), symlinks=False,
                    ignore=shutil.ignore_patterns("__pycache__"))
    for folder, _, names in os.walk(os.path.join(staged, "hostsim")):
        for name in names:
            path = os.path.join(folder, name)
            if strip and (name.endswith((".so", ".mll")) or os.access(path, os.X_OK)):
                subprocess.run([strip, "--strip-debug", path], check=True)
    info = os.path.join(staged, f"hostsim-{version}.dist-info")
    os.mkdir(info)
    for name, text in (("METADATA", METADATA), ("WHEEL", WHEEL),
                       ("entry_points.txt", ENTRY_POINTS)):
        with open(os.path.join(info, name), "w", encoding="utf-8", newline="\n") as file:
            file.write(text)
    os.makedirs(output, exist_ok=True)
    for old in os.listdir(output):
        if old.startswith("hostsim-") and old.endswith(".whl"):
            os.remove(os.path.join(output, old))
    environment = dict(os.environ)
    environment.setdefault("SOURCE_DATE_EPOCH", "315532800")  # the same bytes every build
    done = subprocess.run([sys.executable, "-m", "wheel", "pack", staged, "--dest-dir", output],
                          env=environment, stdout=subprocess.DEVNULL)
    sys.exit(done.returncode)
