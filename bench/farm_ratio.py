#!/usr/bin/env python3
"""Renders the same sequence with KVT on this machine and with KVT -farm slurm on a private
single-node cluster (started and stopped here), with the stand-in renderer, and prints each
wall time and their ratio (local / farm).

usage: bench/farm_ratio.py [--figures] [build/bin/hostsim] [frames, default 8] [seconds a frame, default 2]"""
import os
import subprocess
import sys
import tempfile
import time

import figures

here = os.path.dirname(os.path.abspath(__file__))
shell = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/bin/hostsim")
frames = int(sys.argv[2]) if len(sys.argv) > 2 else 8
seconds = float(sys.argv[3]) if len(sys.argv) > 3 else 2.0
cluster_scripts = os.path.join(here, "..", "hostsim", "farm")


def kvt(folder, flags, env):
    scene = os.path.join(folder, "shot.scene")
    script = (f'loadPlugin QuorralBatch; file -rename "{scene}"; '
              f'KVT -sf 1 -ef {frames} -pi 0.5 {flags};')
    start = time.monotonic()
    subprocess.run([shell, "--render-seconds", str(seconds), "-c", script], env=env, check=True,
                   stdout=subprocess.DEVNULL)
    return time.monotonic() - start


with tempfile.TemporaryDirectory() as folder:
    cluster = os.path.join(folder, "cluster")
    cpus = max(frames, 1)
    subprocess.run([os.path.join(cluster_scripts, "start_cluster.sh"), cluster, str(cpus)],
                   check=True, stdout=subprocess.DEVNULL)
    try:
        env = dict(os.environ, SLURM_CONF=os.path.join(cluster, "slurm.conf"))
        local = kvt(folder, f'-log "{folder}/shot.scene.log"', env)
        farm = kvt(folder, f'-farm slurm -log "{folder}/render.{{frame}}.log"', env)
    finally:
        subprocess.run([os.path.join(cluster_scripts, "stop_cluster.sh"), cluster], check=True)

print(f"{frames} frames of {seconds:g} s with the stand-in renderer")
print(f"this machine, one after another: {local:8.1f} s")
print(f"Slurm, {cpus} cores, one job array: {farm:8.1f} s")
print(f"ratio (local / farm): {local / farm:.1f}")
figures.write("farm", ["frames", "a frame", "this machine, one after another",
                       f"Slurm, {cpus} cores, one job array", "ratio"],
              [[frames, f"{seconds:g} s", f"{local:.1f} s", f"{farm:.1f} s", f"{local / farm:.1f}"]])
