"""A Python file run by the shell ends as python3 ends it: sys.exit(N), SystemExit, quit() and
exit() give their status with no traceback, finally blocks run, threading's exit hooks run
(a kept ThreadPoolExecutor's workers end), the host waits for the threads that are not
daemons (the first Ctrl-C ends that wait), and the atexit handlers run. Also through --python
from standard input.

Usage: python_exit_statuses.py HOSTSIM
"""
import os
import signal
import subprocess
import sys
import tempfile

HOSTSIM = sys.argv[1]
HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPT = os.path.join(HERE, "python_exit.py")

# (arguments, status, text the output holds)
CASES = [
    (["number", "3"], 3, ""),
    (["number", "0"], 0, ""),
    (["number", "256"], 0, ""),  # as the system keeps a status: its low byte
    (["text", "bad input"], 1, "stopped: bad input"),
    (["quit-in-try"], 0, "the finally block ran"),
    (["raise"], 4, ""),
    (["pool-and-atexit"], 0, "42\nthe atexit handler ran"),
]

failures = []
for arguments, status, shown in CASES:
    run = subprocess.run([HOSTSIM, SCRIPT] + arguments, capture_output=True, text=True,
                         timeout=120)
    said = run.stdout + run.stderr
    if run.returncode != status:
        failures.append(f"{arguments}: status {run.returncode}, not {status}: {said!r}")
    if shown not in said:
        failures.append(f"{arguments}: {shown!r} not in {said!r}")
    for word in ("Traceback", "SystemExit", "not reached"):
        if word in said:
            failures.append(f"{arguments}: {word!r} in {said!r}")

piped = subprocess.run([HOSTSIM, "--python"], input="import sys\nsys.exit(5)\nprint('no')\n",
                       capture_output=True, text=True, timeout=120)
if piped.returncode != 5 or "Traceback" in piped.stdout + piped.stderr:
    failures.append(f"--python from a pipe: status {piped.returncode}: {piped.stdout!r}")

# a thread's work is not lost: the host ends once the thread has written its file
with tempfile.TemporaryDirectory() as folder:
    written = os.path.join(folder, "from_thread.txt")
    run = subprocess.run([HOSTSIM, SCRIPT, "thread", written], capture_output=True, text=True,
                         timeout=120)
    if run.returncode != 0 or not os.path.exists(written):
        failures.append(f"thread: status {run.returncode}, file written: "
                        f"{os.path.exists(written)}: {run.stdout + run.stderr!r}")

# a thread that sleeps on: the first Ctrl-C ends the wait for it, and the shell
shell = subprocess.Popen([HOSTSIM, SCRIPT, "sleeping-thread"], stdout=subprocess.PIPE,
                         stderr=subprocess.STDOUT, text=True)
shown = shell.stdout.readline()  # the host waits for the thread
shell.send_signal(signal.SIGINT)
try:
    rest, _ = shell.communicate(timeout=60)
    if "KeyboardInterrupt" not in rest:
        failures.append(f"Ctrl-C while a thread sleeps: no KeyboardInterrupt: {rest!r}")
except subprocess.TimeoutExpired:
    shell.kill()
    failures.append(f"Ctrl-C while a thread sleeps: the shell did not end ({shown!r})")

for failure in failures:
    print(failure)
sys.exit(1 if failures else 0)
