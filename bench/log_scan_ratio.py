#!/usr/bin/env python3
"""Throughput of the render-log watcher beside cat, grep and ripgrep on the same page-cached
logs, and the watcher's peak memory on a small and a large log.

Two logs: one like a renderer's (the word on about one line in a thousand, some lines with two,
some CRLF lines) and one of plain words. The watcher runs with the completion word alone and
with three error words looked for in the same pass. Every command runs several times, the
commands interleaved round by round, and the medians are compared.

usage: bench/log_scan_ratio.py [--figures] [build/bin/log_scan] [size in MiB, default 1024] [rounds, default 5]
Needs cat and grep; ripgrep (Debian package ripgrep) is compared when it is on PATH."""
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

import figures

scanner = sys.argv[1] if len(sys.argv) > 1 else "build/bin/log_scan"
size_mib = int(sys.argv[2]) if len(sys.argv) > 2 else 1024
rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 5
ERROR_WORDS = ["Error:", "Fatal", "Exception"]


def make_log(path, size, render_like):
    rng = random.Random(7)
    words = ["frame", "render", "tile", "pass", "sample", "bucket", "shader", "texture",
             "memory", "progress", "percent", "thread", "done", "complete", "compile"]
    if not render_like:
        words = ["the", "quick", "brown", "fox", "jumps", "over", "lazy", "dog", "and", "runs",
                 "away", "from", "its", "shadow", "under", "moon"]
    block = []
    for n in range(20000):
        line = " ".join(rng.choice(words) for _ in range(rng.randint(8, 18)))
        if render_like and n % 1000 == 500:
            line = line[:30] + " completed " + line[30:]
        if render_like and n % 4000 == 1500:
            line = "completed" + line[:40] + " completed"
        block.append(line + ("\r\n" if render_like and n % 7 == 0 else "\n"))
    chunk = "".join(block).encode()
    with open(path, "wb") as out:
        written = 0
        while written < size:
            out.write(chunk)
            written += len(chunk)


def timed(command, sink):
    # cat's output is not part of its reading; everything else writes a file, since grep
    # stops at its first match when it writes to /dev/null
    if command[0] == "cat":
        sink = os.devnull
    with open(sink, "wb") as out:
        start = time.perf_counter()
        result = subprocess.run(command, stdout=out, stderr=subprocess.PIPE, check=False)
        return time.perf_counter() - start, result.stderr.decode()


def medians(commands, sink):
    times = {name: [] for name in commands}
    for _ in range(rounds):
        for name, command in commands.items():
            times[name].append(timed(command, sink)[0])
    return {name: statistics.median(values) for name, values in times.items()}


rows, notes = [], [f"The medians of {rounds} interleaved rounds, each log read from the page cache."]
with tempfile.TemporaryDirectory() as folder:
    sink = os.path.join(folder, "out")
    small = os.path.join(folder, "small.log")
    make_log(small, 1 << 20, True)
    for label, render_like in (("render log", True), ("plain words", False)):
        log = os.path.join(folder, "large.log")
        make_log(log, size_mib << 20, render_like)
        gib = os.path.getsize(log) / float(1 << 30)
        subprocess.run(["cat", log], stdout=subprocess.DEVNULL, check=True)  # page cache
        commands = {
            "cat": ["cat", log],
            "watcher": [scanner, log],
            "watcher+3": [scanner, log] + ERROR_WORDS,
            "grep -c": ["grep", "-c", "completed", log],
        }
        if shutil.which("rg"):
            commands["ripgrep"] = ["rg", "-n", "--column", "completed", log]
        result = medians(commands, sink)
        cat = result["cat"]
        print(f"{label}: {gib:.2f} GiB, medians of {rounds} interleaved rounds")
        for name, seconds in result.items():
            print(f"  {name:10} {gib / seconds:6.2f} GiB/s   {cat / seconds:5.2f} of cat")
        print(f"  goals: watcher 0.6 of cat, watcher with three error words 0.45 of cat")
        rows.append([label, f"{gib:.2f} GiB", f"{gib / cat:.2f} GiB/s"] +
                    [f"{cat / result[name]:.2f} of cat" if name in result else "not installed"
                     for name in ("watcher", "watcher+3", "grep -c", "ripgrep")])
        if label == "render log":
            _, report = timed([scanner, log], sink)
            peak_large = int(report.split("peak_kib ")[1])
            _, small_report = timed([scanner, small], sink)
            peak_small = int(small_report.split("peak_kib ")[1])
            print(f"  peak memory: {peak_small / 1024:.1f} MiB on 1 MiB, {peak_large / 1024:.1f} MiB "
                  f"on {gib:.2f} GiB (goal: flat)")
            notes.append(f"The watcher's peak memory: {peak_small / 1024:.1f} MiB on 1 MiB, "
                         f"{peak_large / 1024:.1f} MiB on {gib:.2f} GiB.")
        os.remove(log)
figures.write("log_scan", ["log", "size", "cat", "watcher", "with three error words", "grep -c",
                           "ripgrep"], rows, notes)
