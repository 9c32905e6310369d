#!/usr/bin/env python3
"""What KVT's report and page cost a long sequence: dry runs (the stand-in host's virtual time)
of 1,000, 10,000 and 100,000 frames, each plain, with -report and -reportPage, and with
-progress, the modes interleaved round by round and the medians compared. Prints for each size
the time ratios against the plain run, the bytes the process wrote (its own write calls, the
report's and the page's files with every rewrite), the final files' sizes and the peak memory. Then, where Chromium is on PATH, the time headless
Chromium takes to load the largest sequence's page and print its DOM, against a page of 10
frames.

usage: bench/report_ratio.py [--figures] [build/bin/hostsim] [rounds, default 3] [sizes, default 1000,10000,100000]"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

import figures

hostsim = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/bin/hostsim")
rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 3
sizes = [int(n) for n in (sys.argv[3] if len(sys.argv) > 3 else "1000,10000,100000").split(",")]


GNU_TIME = "/usr/bin/time" if os.path.exists("/usr/bin/time") else None  # Debian: time


def written_bytes():
    """Bytes this process and its waited-for children have passed to write calls."""
    with open("/proc/self/io") as io:
        return next(int(line.split()[1]) for line in io if line.startswith("wchar:"))


def dry_run(folder, frames, flags):
    log = os.path.join(folder, "render.log")
    script = (f'loadPlugin QuorralBatch; file -rename "{folder}/shot.scene"; '
              f'KVT -sf 1 -ef {frames} -log "{log}" {flags}')
    # GNU time measures the peak: a child of this Python would count Python's own pages
    peak_file = os.path.join(folder, "peak")
    command = [hostsim, "--virtual-time", "--render-log", log, "-c", script]
    if GNU_TIME:
        command = [GNU_TIME, "-f", "%M", "-o", peak_file] + command
    before, started = written_bytes(), time.perf_counter()
    status = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode
    seconds = time.perf_counter() - started
    if status != 0:
        sys.exit(f"the dry run of {frames} frames with [{flags}] failed (status {status})")
    peak = int(open(peak_file).read().split()[-1]) * 1024 if GNU_TIME else float("nan")
    return seconds, written_bytes() - before, peak


def load_seconds(chromium, page, profile):
    words = [chromium, "--headless", "--disable-gpu", "--no-first-run", "--disable-sync",
             "--disable-background-networking", "--disable-component-update",
             "--user-data-dir=" + profile]
    if hasattr(os, "geteuid") and os.geteuid() == 0:
        words.append("--no-sandbox")  # Chromium will not start as root without it
    started = time.perf_counter()
    subprocess.run(words + ["--dump-dom", "file://" + page], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.perf_counter() - started


def page_load(folder, frames):
    chromium = shutil.which("chromium") or shutil.which("chromium-browser")
    if chromium is None:
        print("Chromium is not on PATH: the page's load time is not measured")
        return None
    small = os.path.join(folder, "small")
    os.makedirs(small)
    dry_run(small, 10, f'-rpg "{small}/small.html"')
    large = os.path.join(folder, "r.html")
    times = {"small": [], "large": []}
    for _ in range(rounds):
        times["small"].append(load_seconds(chromium, small + "/small.html", folder + "/profile"))
        times["large"].append(load_seconds(chromium, large, folder + "/profile"))
    small_median = statistics.median(times["small"])
    large_median = statistics.median(times["large"])
    text = (f"Chromium --dump-dom: the page of {frames:,} frames ({os.path.getsize(large):,} "
            f"bytes) in {large_median:.2f} s, of 10 frames in {small_median:.2f} s, a ratio of "
            f"{large_median / small_median:.2f}")
    print(text)
    return text


def figure_row(frames, runs, report, pages, total):
    """One size's row of the figures: the medians of the plain, paged and progress runs."""
    def median(mode, field):
        return statistics.median(r[field] for r in runs[mode])
    plain, paged = median("plain", 0), median("report and page", 0)
    extra = median("report and page", 1) - median("plain", 1)
    return [f"{frames:,}", f"{plain:.2f} s", f"{paged:.2f} s", f"{paged / plain:.2f}",
            f"{extra / 1e6:.1f} MB",
            f"{os.path.getsize(report) / 1e6:.2f} MB and {total / 1e6:.2f} MB "
            f"({len(pages)} page{'' if len(pages) == 1 else 's'})",
            f"{max(r[2] for r in runs['report and page']) / 2**20:.1f} MiB",
            f"{median('progress', 0) / plain:.2f}"]


def main():
    with tempfile.TemporaryDirectory(prefix="kvt_report_bench_") as folder:
        report, page = os.path.join(folder, "r.json"), os.path.join(folder, "r.html")
        modes = {"plain": "", "report and page": f'-rp "{report}" -rpg "{page}"',
                 "progress": "-progress true"}
        print(f"{'frames':>8} {'mode':<16} {'seconds':>8} {'ratio':>6} {'bytes written':>14} "
              f"{'extra bytes':>12} {'peak MiB':>9}")
        rows = []
        for frames in sizes:
            runs = {mode: [] for mode in modes}
            for _ in range(rounds):
                for mode, flags in modes.items():
                    runs[mode].append(dry_run(folder, frames, flags))
            plain_seconds = statistics.median(r[0] for r in runs["plain"])
            plain_bytes = statistics.median(r[1] for r in runs["plain"])
            for mode in modes:
                seconds = statistics.median(r[0] for r in runs[mode])
                written = statistics.median(r[1] for r in runs[mode])
                peak = max(r[2] for r in runs[mode])
                print(f"{frames:>8} {mode:<16} {seconds:>8.2f} {seconds / plain_seconds:>6.2f} "
                      f"{written:>14,.0f} {written - plain_bytes:>12,.0f} {peak / 2**20:>9.1f}")
            pages = [name for name in os.listdir(folder)
                     if name.startswith(("r.", "r-")) and name.endswith(".html")]
            total = sum(os.path.getsize(os.path.join(folder, name)) for name in pages)
            print(f"{'':>8} final report {os.path.getsize(report):,} bytes, page "
                  f"{os.path.getsize(page):,} bytes, {len(pages)} pages in all {total:,} bytes")
            rows.append(figure_row(frames, runs, report, pages, total))
        loaded = page_load(folder, sizes[-1])
        figures.write("report", ["frames", "plain", "report and page", "ratio",
                                 "extra bytes written", "final report and pages", "peak memory",
                                 "`-progress` ratio"], rows,
                      [f"The medians of {rounds} interleaved rounds." +
                       (f" {loaded}." if loaded else "")])


main()
