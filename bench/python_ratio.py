#!/usr/bin/env python3
"""What the host costs Python, as technical directors write it: a hostcmds query call looked up
at each call (`hostcmds.currentTime(q=True)` in a loop), from the shell's Python and from the
hostsim module in python3, against a Python function looked up the same way (an attribute of
a module) in the same process; and `import hostsim`, and a session with the four plug-ins
loaded, against `python3 -c pass`. Each figure is the processor time of whole processes
(user and system), the median of the rounds, the runs interleaved; a loop's start-up (the
same program without its loop) is subtracted.

usage: bench/python_ratio.py [--figures] [build/bin/hostsim] [rounds, default 5]"""
import os
import statistics
import subprocess
import sys
import tempfile

import figures

hostsim = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/bin/hostsim")
rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 5
PACKAGE = os.path.join(os.path.dirname(os.path.dirname(hostsim)), "python")
# the interpreter the host embeds, not a shim on PATH
PYTHON = "/usr/bin/python3" if os.path.exists("/usr/bin/python3") else sys.executable
CALLS = 1000000
PLUGINS = ["BreltFX_Swellkit_ForMaya2010", "QuorralBatch", "emberPush", "BreltParse_For_Maya"]

PLAIN = "import types\nm = types.ModuleType('m')\ndef plain(q=False):\n    return 1.0\nm.plain = plain\n"


def loop(call, calls):
    return f"def work():\n    for i in range({calls}):\n        {call}\nwork()\n"


# (what runs it, the program before its loop, the call in the loop)
CASES = {
    "from the shell": ([hostsim], "import hostcmds\n" + PLAIN, "hostcmds.currentTime(q=True)",
                       "m.plain(q=True)"),
    "from the module": ([PYTHON], "import hostsim\ns = hostsim.Session()\nh = s.cmds\n" + PLAIN,
                        "h.currentTime(q=True)", "m.plain(q=True)"),
}
STARTS = {
    "python3 -c pass": "pass",
    "import hostsim": "import hostsim",
    "Session() with four plug-ins": "import hostsim\ns = hostsim.Session()\n"
                                    f"for p in {PLUGINS!r}:\n    s.load_plugin(p)\n",
}


# the package's compiled modules are written on the first run and read after, as an installed
# wheel's are
ENVIRONMENT = {name: value for name, value in os.environ.items()
               if name != "PYTHONDONTWRITEBYTECODE"}
ENVIRONMENT["PYTHONPATH"] = PACKAGE


def seconds(command, folder):
    child = subprocess.Popen(command, cwd=folder, stdout=subprocess.DEVNULL, env=ENVIRONMENT)
    _, status, usage = os.wait4(child.pid, 0)
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"{command} failed with status {os.waitstatus_to_exitcode(status)}")
    return usage.ru_utime + usage.ru_stime


def main():
    runs = {}
    with tempfile.TemporaryDirectory(prefix="python_bench_") as folder:
        def program(name, text):
            path = os.path.join(folder, name + ".py")
            with open(path, "w") as file:
                file.write(text)
            return path

        for _ in range(rounds):
            for name, (runner, before, host, plain) in CASES.items():
                for kind, call in (("host", host), ("plain", plain)):
                    for calls in (0, CALLS):
                        path = program(f"{kind}{calls}", before + loop(call, calls))
                        runs.setdefault((name, kind, calls), []).append(
                            seconds(runner + [path], folder))
            for name, text in STARTS.items():
                runs.setdefault(name, []).append(seconds([PYTHON, "-c", text], folder))

    def median(key):
        return statistics.median(runs[key])

    print(f"{'a query call, looked up each call':<36} {'host ns':>8} {'Python ns':>10} {'ratio':>6}")
    rows = []
    for name in CASES:
        host = (median((name, "host", CALLS)) - median((name, "host", 0))) / CALLS * 1e9
        plain = (median((name, "plain", CALLS)) - median((name, "plain", 0))) / CALLS * 1e9
        print(f"{name:<36} {host:>8.0f} {plain:>10.0f} {host / plain:>6.2f}")
        rows.append([f"a query call {name}", f"{host:.0f} ns", f"{plain:.0f} ns",
                     f"{host / plain:.2f}"])
    base = median("python3 -c pass")
    print(f"{'start-up':<36} {'ms':>8} {'':>10} {'ratio':>6}")
    for name in STARTS:
        print(f"{name:<36} {median(name) * 1000:>8.1f} {'':>10} {median(name) / base:>6.2f}")
        if name != "python3 -c pass":
            rows.append([name, f"{median(name) * 1000:.1f} ms",
                         f"{base * 1000:.1f} ms (`python3 -c pass`)", f"{median(name) / base:.2f}"])
    figures.write("python", ["", "host", "Python", "ratio"], rows,
                  [f"Processor times of whole processes, the medians of {rounds} interleaved "
                   "rounds, each loop's start-up subtracted."])


main()
