#!/usr/bin/env python3
"""Throughput of the render-log watcher beside grep and ripgrep on the same page-cached log,
and the watcher's peak memory on a small and a large log.

usage: bench/log_scan_ratio.py [build/bin/log_scan] [size in MiB, default 1024]
Needs grep and ripgrep (Debian package ripgrep) on PATH."""
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time

scanner = sys.argv[1] if len(sys.argv) > 1 else "build/bin/log_scan"
size_mib = int(sys.argv[2]) if len(sys.argv) > 2 else 1024


def make_log(path, size):
    # lines of 60 to 140 bytes; the word on about one line in a thousand, some lines with
    # two, some lines ending in CRLF
    rng = random.Random(7)
    words = ["frame", "render", "tile", "pass", "sample", "bucket", "shader", "texture",
             "memory", "progress", "percent", "thread", "done", "complete", "compile"]
    block = []
    for n in range(20000):
        line = " ".join(rng.choice(words) for _ in range(rng.randint(8, 18)))
        if n % 1000 == 500:
            line = line[:30] + " completed " + line[30:]
        if n % 4000 == 1500:
            line = "completed" + line[:40] + " completed"
        block.append(line + ("\r\n" if n % 7 == 0 else "\n"))
    chunk = "".join(block).encode()
    with open(path, "wb") as out:
        written = 0
        while written < size:
            out.write(chunk)
            written += len(chunk)


def timed(command, stdout_path):
    with open(stdout_path, "wb") as out:
        start = time.perf_counter()
        result = subprocess.run(command, stdout=out, stderr=subprocess.PIPE, check=False)
        return time.perf_counter() - start, result.stderr.decode()


def best_of(runs, command, stdout_path):
    results = [timed(command, stdout_path) for _ in range(runs)]
    return min(r[0] for r in results), results[-1][1]


with tempfile.TemporaryDirectory() as folder:
    small = os.path.join(folder, "small.log")
    large = os.path.join(folder, "large.log")
    sink = os.path.join(folder, "out")
    make_log(small, 1 << 20)
    make_log(large, size_mib << 20)
    gib = os.path.getsize(large) / float(1 << 30)
    subprocess.run(["cat", large], stdout=subprocess.DEVNULL, check=True)  # into the page cache

    ours, report = best_of(3, [scanner, large], sink)
    peak_large = int(report.split("peak_kib ")[1])
    hits = report.split()[1]
    _, small_report = timed([scanner, small], sink)
    peak_small = int(small_report.split("peak_kib ")[1])
    grep, _ = best_of(3, ["grep", "-c", "completed", large], sink)
    print(f"log {gib:.2f} GiB, {hits} occurrences")
    print(f"watcher  {gib / ours:6.2f} GiB/s")
    print(f"grep -c  {gib / grep:6.2f} GiB/s   watcher / grep    {grep / ours:5.2f}x (goal 2)")
    if shutil.which("rg"):
        rg, _ = best_of(3, ["rg", "-n", "--column", "completed", large], sink)
        print(f"ripgrep  {gib / rg:6.2f} GiB/s   watcher / ripgrep {rg / ours:5.2f}x (goal 1)")
    else:
        print("ripgrep not found: install the Debian package ripgrep to compare")
    print(f"peak memory: {peak_small / 1024:.1f} MiB on 1 MiB, {peak_large / 1024:.1f} MiB on "
          f"{gib:.2f} GiB (goal under 8)")
