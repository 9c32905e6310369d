"""The benchmarks' latest figures, as the Markdown tables of the developers' benchmarks page.

A benchmark given --figures writes its table to docs/developers/figures/NAME.md (the page
includes it), headed by when, where and how it was measured; without it, it only prints."""
import datetime
import os
import sys

FOLDER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "docs", "developers",
                      "figures")
WANTED = "--figures" in sys.argv
if WANTED:  # before the benchmark reads its own arguments
    sys.argv.remove("--figures")


def machine():
    """The processor's name and the cores this process may use."""
    name = "an unknown processor"
    try:
        with open("/proc/cpuinfo", encoding="utf-8") as info:
            name = next(line.split(":", 1)[1].strip() for line in info
                        if line.startswith("model name"))
    except (OSError, StopIteration):
        pass
    cores = len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else os.cpu_count()
    return f"{name}, {cores} cores"


def write(name, header, rows, notes=()):
    """Writes the table NAME.md when --figures was given: `header` the columns, `rows` the
    cells (texts), `notes` lines after the table."""
    if not WANTED:
        return
    command = " ".join(["bench/" + os.path.basename(sys.argv[0]), "--figures", *sys.argv[1:]])
    lines = [f"Measured on {datetime.date.today().isoformat()} ({machine()}) by `{command}`:",
             "", "| " + " | ".join(header) + " |", "|" + "---|" * len(header)]
    lines += ["| " + " | ".join(str(cell) for cell in row) + " |" for row in rows]
    if notes:
        lines += [""] + list(notes)
    os.makedirs(FOLDER, exist_ok=True)
    path = os.path.join(FOLDER, name + ".md")
    with open(path, "w", encoding="utf-8") as table:
        table.write("\n".join(lines) + "\n")
    print(f"the figures are in {os.path.relpath(path)}")
