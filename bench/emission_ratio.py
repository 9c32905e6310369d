#!/usr/bin/env python3
"""Runs the emission benchmark and prints, per mode and size, particles per second of the
command and of the baseline and their ratio (goal: at most 1.2). Each case runs several times,
the cases interleaved at random, and the medians are compared: a single shot puts the
machine's noise above the goal.

usage: bench/emission_ratio.py [--figures] [build/bin/emission_bench] [repetitions, default 5]"""
import json
import subprocess
import sys

import figures

binary = sys.argv[1] if len(sys.argv) > 1 else "build/bin/emission_bench"
repetitions = int(sys.argv[2]) if len(sys.argv) > 2 else 5
report = json.loads(subprocess.run(
    [binary, "--benchmark_format=json", f"--benchmark_repetitions={repetitions}",
     "--benchmark_enable_random_interleaving=true", "--benchmark_report_aggregates_only=true"],
    check=True, capture_output=True, text=True).stdout)
rates = {}
for run in report["benchmarks"]:
    if run.get("aggregate_name") != "median":
        continue
    kind, mode, count = run["run_name"].split("/")[:3]
    rates[(kind, mode.split(":")[1], int(count.split(":")[1]))] = run["items_per_second"]
modes = ["plain", "offsetOn", "randOn", "voxelOffset"]
print(f"medians of {repetitions} interleaved repetitions")
print(f"{'mode':12} {'particles':>10} {'command/s':>14} {'baseline/s':>14} {'time ratio':>10}")
worst = 0.0
rows = []
for (kind, mode, count), rate in sorted(rates.items()):
    if kind != "Command":
        continue
    baseline = rates[("Baseline", mode, count)]
    ratio = baseline / rate
    worst = max(worst, ratio)
    print(f"{modes[int(mode)]:12} {count:>10} {rate:>14.3e} {baseline:>14.3e} {ratio:>10.3f}")
    rows.append([modes[int(mode)], f"{count:,}", f"{rate:.3e}", f"{baseline:.3e}", f"{ratio:.3f}"])
print(f"worst ratio {worst:.3f} (goal 1.2)")
figures.write("emission", ["mode", "particles", "command, particles/s", "baseline, particles/s",
                           "time ratio"], rows,
              [f"The medians of {repetitions} interleaved repetitions; the worst ratio "
               f"{worst:.3f} (goal: at most 1.2)."])
