#!/usr/bin/env python3
"""Under --virtual-time a KVT wait on a log nobody writes (the render hangs) would spin a core
for ever: after a day of the session's clock with nothing rendered the shell says so and the
clock slows to a thousand times real time; one Ctrl-C then stops the wait and the script goes
on.

usage: virtual_time_hang.py HOSTSIM"""
import os
import signal
import subprocess
import sys
import tempfile

WARNING = "nothing has rendered for a day of the session's virtual clock"

with tempfile.TemporaryDirectory(prefix="virtual_hang_") as folder:
    script = (f'loadPlugin QuorralBatch; file -rename "{folder}/shot.scene"; '
              f'KVT -sf 1 -ef 2 -log "{folder}/never.log"; print "after\\n"')
    shell = subprocess.Popen([sys.argv[1], "--virtual-time", "--render-hang", "1", "-c", script],
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    shown = []
    for line in shell.stdout:
        shown.append(line)
        if WARNING in line:
            shell.send_signal(signal.SIGINT)
            break
    rest, _ = shell.communicate(timeout=120)
    shown.append(rest)
    text = "".join(shown)
    if WARNING not in text:
        sys.exit(f"FAIL: the shell never said the wait slowed:\n{text}")
    if "KVT interrupted; frame 1 is unfinished." not in text or not text.endswith("after\n"):
        sys.exit(f"FAIL: one Ctrl-C did not stop the wait and let the script go on:\n{text}")
    if shell.returncode != 1:
        sys.exit(f"FAIL: the interrupted call should make the exit status 1, not "
                 f"{shell.returncode}:\n{text}")
print("ok")
