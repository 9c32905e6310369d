#!/usr/bin/env python3
"""Peak memory of the stand-in host's fluid growth (doExtendFluid) against the two grids it
must hold: a session that creates an N^3 fluid and grows it to M^3, against one that only
creates the N^3 fluid. Goal: the growth adds at most the new grid plus 5 %.

  fluid_growth_ratio.py [--figures] [HOSTSIM] [N M]     (default build/bin/hostsim, 256 406)
"""
import resource
import subprocess
import sys

import figures

VOXEL_BYTES = 12  # density, heat and fuel, a float each


def peak_kib(hostsim, text):
    """The peak resident memory of one shell run of `text`, in KiB."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
    subprocess.run([hostsim, "-c", text], check=True, stdout=subprocess.DEVNULL)
    after = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
    if after <= before:
        sys.exit("fluid_growth_ratio.py: run the larger case first (ru_maxrss is a maximum)")
    return after


def main(argv):
    hostsim = argv[0] if argv else "build/bin/hostsim"
    old, new = (int(argv[1]), int(argv[2])) if len(argv) >= 3 else (256, 406)
    create = f"create3DFluid {old} {old} {old} {old} {old} {old}; select fluid1"
    grow = f"{create}; doExtendFluid 1 {{\"0\", {new - old}, 0, {new - old}, 0, {new - old}}}"
    grown_peak = peak_kib(hostsim, grow)  # the larger first: the children's peak only grows
    # the baseline in a fresh interpreter, whose children's peak starts at zero
    created_peak = int(subprocess.run(
        [sys.executable, __file__, "--peak", hostsim, create], check=True,
        stdout=subprocess.PIPE, text=True).stdout)
    new_grid_kib = new ** 3 * VOXEL_BYTES / 1024
    added = grown_peak - created_peak
    print(f"{old}^3 to {new}^3: the old grid {old ** 3 * VOXEL_BYTES / 2 ** 20:.0f} MiB, "
          f"the new grid {new_grid_kib / 1024:.0f} MiB")
    print(f"peak with the growth {grown_peak / 1024:.0f} MiB, without {created_peak / 1024:.0f} MiB")
    print(f"ratio (memory the growth adds / the new grid): {added / new_grid_kib:.3f} (goal 1.05 at most)")
    figures.write("fluid_growth", ["growth", "old grid", "new grid", "peak with the growth",
                                   "peak without", "added / new grid"],
                  [[f"{old}^3 to {new}^3", f"{old ** 3 * VOXEL_BYTES / 2 ** 20:.0f} MiB",
                    f"{new_grid_kib / 1024:.0f} MiB", f"{grown_peak / 1024:.0f} MiB",
                    f"{created_peak / 1024:.0f} MiB", f"{added / new_grid_kib:.3f}"]],
                  ["Goal: the growth adds at most the new grid plus 5 %."])


if __name__ == "__main__":
    if len(sys.argv) == 4 and sys.argv[1] == "--peak":
        print(peak_kib(sys.argv[2], sys.argv[3]))
    else:
        main(sys.argv[1:])
