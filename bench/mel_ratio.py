#!/usr/bin/env python3
"""What MEL costs against python3 for the same work: each case runs as a MEL script in the
stand-in host and as a Python function in the system's python3 (the one the host embeds), the
two interleaved round by round; the start-up of each (an empty script, an empty function's
module) is subtracted and the medians compared. Times are the processor time each process
used (user and system, as the kernel counts it for the child), which a busy machine disturbs
far less than the wall clock. Prints, for each case, the seconds of each, their ratio (MEL /
python3, lower is better) and the peak memory of each process.

usage: bench/mel_ratio.py [--figures] [build/bin/hostsim] [rounds, default 3]"""
import os
import statistics
import subprocess
import sys
import tempfile

import figures

hostsim = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/bin/hostsim")
rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 3
GNU_TIME = "/usr/bin/time" if os.path.exists("/usr/bin/time") else None  # Debian: time
# not a shim on PATH (pyenv's costs a tenth of a second a start and may be another version)
PYTHON = "/usr/bin/python3" if os.path.exists("/usr/bin/python3") else sys.executable


def appends(n):
    return (f'string $t = ""; for ($i = 0; $i < {n}; $i++) $t = $t + "a"; print(size($t));',
            f'def work():\n    t = ""\n    for i in range({n}):\n        t = t + "a"\n'
            f'    print(len(t))\n')


# MEL's for (;;) tests and steps a counter: python's while does the same work
LOOP = ('int $s = 0; for ($i = 0; $i < 1000000; $i++) $s = $s + $i; print($s);',
        'def work():\n    s = 0\n    i = 0\n    while i < 1000000:\n        s = s + i\n'
        '        i += 1\n    print(s)\n')


def fib(n):
    return (f'proc int fib(int $n) {{ if ($n < 2) return $n; return fib($n - 1) + fib($n - 2); }}'
            f' print(fib({n}));',
            f'def fib(n):\n    if n < 2:\n        return n\n    return fib(n - 1) + fib(n - 2)\n'
            f'def work():\n    print(fib({n}))\n')


ARRAY = ('int $a[]; for ($i = 0; $i < 1000000; $i++) $a[size($a)] = $i; print(size($a));',
         'def work():\n    a = []\n    i = 0\n    while i < 1000000:\n        a.append(i)\n'
         '        i += 1\n    print(len(a))\n')

# a host command from the shell's Python against a plain Python function, both 1,000,000 calls
CALLS = 1000000
HOST_CALL = ('import hostcmds\ndef work():\n    q = hostcmds.currentTime\n'
             f'    for i in range({CALLS}):\n        q(q=True)\n',
             f'def plain(q=False):\n    return 1.0\ndef work():\n    q = plain\n'
             f'    for i in range({CALLS}):\n        q(q=True)\n')

# each kind of work a script does, none of them tuned for: floats, nested loops, array
# elements, "/" and "%", strings through procedures and arrays (python3 joining as its users
# write it, `for s in a: j += s + ","`, which grows the text in place as MEL's $j = $j + ...
# does: in a while loop over a[i], CPython 3.11 copies the whole text at each step)
FLOAT_FIB = ('proc float ffib(float $n) { if ($n < 2.0) return $n; '
             'return ffib($n - 1.0) + ffib($n - 2.0); } print(ffib(27.0));',
             'def ffib(n):\n    if n < 2.0:\n        return n\n'
             '    return ffib(n - 1.0) + ffib(n - 2.0)\ndef work():\n    print(ffib(27.0))\n')
NESTED = ('int $s = 0; for ($i = 0; $i < 3000; $i++) for ($j = 0; $j < 3000; $j++) '
          '$s = $s + $j; print($s);',
          'def work():\n    s = 0\n    i = 0\n    while i < 3000:\n        j = 0\n'
          '        while j < 3000:\n            s = s + j\n            j += 1\n'
          '        i += 1\n    print(s)\n')
SERIES = ('float $s = 0.0; for ($i = 1; $i <= 1000000; $i++) $s = $s + 1.0 / $i; print($s);',
          'def work():\n    s = 0.0\n    i = 1\n    while i <= 1000000:\n'
          '        s = s + 1.0 / i\n        i += 1\n    print(s)\n')
SORT = ('int $a[]; int $n = 2000; for ($i = 0; $i < $n; $i++) $a[$i] = ($i * 7919) % $n; '
        'for ($i = 0; $i < $n; $i++) for ($j = 0; $j < $n - 1 - $i; $j++) '
        'if ($a[$j] > $a[$j + 1]) { int $t = $a[$j]; $a[$j] = $a[$j + 1]; $a[$j + 1] = $t; } '
        'print($a[0] + " " + $a[$n - 1]);',
        'def work():\n    n = 2000\n    a = [(i * 7919) % n for i in range(n)]\n    i = 0\n'
        '    while i < n:\n        j = 0\n        while j < n - 1 - i:\n'
        '            if a[j] > a[j + 1]:\n                t = a[j]\n'
        '                a[j] = a[j + 1]\n                a[j + 1] = t\n            j += 1\n'
        '        i += 1\n    print(a[0], a[n - 1])\n')
COLLATZ = ('proc int steps(int $n) { int $c = 0; while ($n != 1) { if ($n % 2 == 0) '
           '$n = $n / 2; else $n = 3 * $n + 1; $c++; } return $c; } '
           'int $t = 0; for ($i = 1; $i < 30000; $i++) $t += steps($i); print($t);',
           'def steps(n):\n    c = 0\n    while n != 1:\n        if n % 2 == 0:\n'
           '            n = n // 2\n        else:\n            n = 3 * n + 1\n'
           '        c += 1\n    return c\ndef work():\n    t = 0\n    i = 1\n'
           '    while i < 30000:\n        t += steps(i)\n        i += 1\n    print(t)\n')
STRING_PROC = ('proc string tag(string $s) { return "<" + $s + ">"; } string $r; '
               'for ($i = 0; $i < 200000; $i++) $r = tag("x"); print($r);',
               'def tag(s):\n    return "<" + s + ">"\ndef work():\n    r = ""\n    i = 0\n'
               '    while i < 200000:\n        r = tag("x")\n        i += 1\n    print(r)\n')
STRING_ARRAY = ('string $a[]; for ($i = 0; $i < 200000; $i++) $a[$i] = "s" + $i; '
                'string $j = ""; for ($i = 0; $i < size($a); $i++) $j = $j + $a[$i] + ","; '
                'print(size($j));',
                'def work():\n    a = []\n    i = 0\n    while i < 200000:\n'
                '        a.append("s" + str(i))\n        i += 1\n    j = ""\n'
                '    for s in a:\n        j += s + ","\n'
                '    print(len(j))\n')

CASES = [("append 100,000", appends(100000)), ("append 400,000", appends(400000)),
         ("append 1,000,000", appends(1000000)), ("integer loop 1,000,000", LOOP),
         ("fib(25)", fib(25)), ("fib(28)", fib(28)), ("fib(30)", fib(30)),
         ("array append 1,000,000", ARRAY), ("float fib(27.0)", FLOAT_FIB),
         ("nested loops 3000 x 3000", NESTED), ("float series 1,000,000", SERIES),
         ("bubble sort 2,000", SORT), ("Collatz / and %", COLLATZ),
         ("string proc 200,000", STRING_PROC), ("string array 200,000", STRING_ARRAY)]


def timed(command, folder):
    """The processor seconds and the peak resident bytes of one run of `command`. GNU time
    measures the peak: a child forked from this Python would count Python's own pages."""
    peak_file = os.path.join(folder, "peak")
    if GNU_TIME:
        command = [GNU_TIME, "-f", "%M", "-o", peak_file] + command
    child = subprocess.Popen(command, cwd=folder, stdout=subprocess.DEVNULL)
    _, status, usage = os.wait4(child.pid, 0)
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"{command} failed with status {os.waitstatus_to_exitcode(status)}")
    peak = int(open(peak_file).read().split()[-1]) * 1024 if GNU_TIME else float("nan")
    return usage.ru_utime + usage.ru_stime, peak


def write(folder, name, text):
    path = os.path.join(folder, name)
    with open(path, "w") as file:
        file.write(text)
    return path


def python_file(folder, name, body):
    return write(folder, name, body + "work()\n")


def main():
    with tempfile.TemporaryDirectory(prefix="mel_bench_") as folder:
        empty_mel = write(folder, "empty.mel", "")
        empty_py = python_file(folder, "empty.py", "def work():\n    pass\n")
        # the shell's own start with its Python: what both call cases spend before their loop
        empty_host_py = python_file(folder, "empty_host.py",
                                    "import hostcmds\ndef work():\n    pass\n")
        runs = {}
        for _ in range(rounds):
            for label, command in [("mel", [hostsim, empty_mel]), ("py", [PYTHON, empty_py]),
                                   ("host py", [hostsim, empty_host_py])]:
                runs.setdefault(label, []).append(timed(command, folder))
            for n, (name, (mel, py)) in enumerate(CASES):
                mel_path = write(folder, f"case{n}.mel", mel)
                py_path = python_file(folder, f"case{n}.py", py)
                runs.setdefault((name, "mel"), []).append(timed([hostsim, mel_path], folder))
                runs.setdefault((name, "py"), []).append(timed([PYTHON, py_path], folder))
            host_py = python_file(folder, "host.py", HOST_CALL[0])
            plain_py = python_file(folder, "plain.py", HOST_CALL[1])
            runs.setdefault(("call", "host"), []).append(timed([hostsim, host_py], folder))
            runs.setdefault(("call", "plain"), []).append(timed([hostsim, plain_py], folder))

        def median(key):
            return statistics.median(r[0] for r in runs[key])

        start = {"mel": median("mel"), "py": median("py")}
        print(f"start-up subtracted: hostsim {start['mel']:.3f} s, python3 {start['py']:.3f} s")
        print(f"{'case':<24} {'MEL s':>8} {'python3 s':>10} {'ratio':>7} {'MEL MiB':>8} "
              f"{'python3 MiB':>12}")
        rows = []
        for name, _ in CASES:
            mel = max(median((name, "mel")) - start["mel"], 1e-6)
            py = max(median((name, "py")) - start["py"], 1e-6)
            mel_peak = max(r[1] for r in runs[(name, "mel")]) / 2**20
            py_peak = max(r[1] for r in runs[(name, "py")]) / 2**20
            print(f"{name:<24} {mel:>8.3f} {py:>10.3f} {mel / py:>7.2f} {mel_peak:>8.1f} "
                  f"{py_peak:>12.1f}")
            rows.append([name, f"{mel:.3f} s", f"{py:.3f} s", f"{mel / py:.2f}",
                         f"{mel_peak:.1f} and {py_peak:.1f} MiB"])
        host = median(("call", "host")) - median("host py")
        plain = median(("call", "plain")) - median("host py")
        print(f"{'hostcmds call (µs)':<24} {host / CALLS * 1e6:>8.3f} {plain / CALLS * 1e6:>10.3f} "
              f"{host / plain:>7.2f}   (against a plain Python function in the same shell)")
        rows.append(["a `hostcmds` call, against a plain function in the same shell",
                     f"{host / CALLS * 1e6:.3f} µs", f"{plain / CALLS * 1e6:.3f} µs",
                     f"{host / plain:.2f}", ""])
        figures.write("mel", ["work", "MEL", "python3", "ratio", "peak memory, MEL and python3"],
                      rows, [f"Processor times, the medians of {rounds} interleaved rounds, each "
                             f"one's start-up subtracted (hostsim {start['mel']:.3f} s, python3 "
                             f"{start['py']:.3f} s)."])


main()
