#!/usr/bin/env python3
"""A scripted session at the shell's prompt, through a pseudo-terminal, as a user types it:
typing, history recall, Ctrl-C on a half-typed line and in running Python, a statement over
two lines, help, and quit.

usage: prompt_session.py HOSTSIM WORK_DIR [--python] [--editing]
--python: the shell embeds Python; --editing: it edits lines with libedit (history, arrows)."""
import os
import re
import pty
import select
import shutil
import sys
import time

shell, work = os.path.abspath(sys.argv[1]), sys.argv[2]
with_python = "--python" in sys.argv[3:]
editing = "--editing" in sys.argv[3:]
shutil.rmtree(work, ignore_errors=True)
os.makedirs(work)
env = dict(os.environ, HOME=work, TERM="xterm")
pid, terminal = pty.fork()
if pid == 0:
    os.chdir(work)
    os.execve(shell, [shell], env)

seen = b""


def expect(wanted, seconds=10.0):
    """Reads until `wanted` has appeared after what earlier calls consumed; fails otherwise."""
    global seen
    end = time.time() + seconds
    while wanted.encode() not in seen:
        left = end - time.time()
        if left <= 0:
            sys.exit(f"FAIL: waited for {wanted!r}; the terminal showed {seen!r}")
        ready, _, _ = select.select([terminal], [], [], left)
        if ready:
            try:
                seen += os.read(terminal, 4096)
            except OSError:
                break
    if wanted.encode() not in seen:
        sys.exit(f"FAIL: waited for {wanted!r}; the terminal showed {seen!r}")
    at = seen.index(wanted.encode()) + len(wanted)
    shown, seen = seen[:at], seen[at:]
    return shown.decode(errors="replace")


def type_keys(keys):
    os.write(terminal, keys.encode())


expect("mel> ")
# output that does not end its line: the prompt still starts a line of its own
type_keys("print 1\r")
shown = expect("mel> ")
if not shown.endswith("1\r\nmel> "):
    sys.exit(f"FAIL: the prompt after print 1 does not start its own line: {shown!r}")

if editing:
    # history: the up arrow brings back the last statement
    type_keys("print \"twice\\n\"\r")
    expect("twice\r\n")
    expect("mel> ")
    type_keys("\x1b[A\r")
    expect("twice\r\n")
    expect("mel> ")

# Ctrl-C on a half-typed line drops it; the next line runs alone
type_keys("print \"dropped\"")
time.sleep(0.3)
type_keys("\x03")
expect("mel> ")
type_keys("print \"kept\\n\"\r")
shown = expect("kept\r\n")
if "dropped" in shown.replace("print \"dropped\"", ""):
    sys.exit(f"FAIL: the dropped line ran: {shown!r}")
expect("mel> ")

# a bracket left open goes on on the next line; a string does not (as in MEL)
type_keys("print (1 +\r")
expect("...> ")
type_keys("2);\r")
shown = expect("mel> ")
if not shown.endswith("3\r\nmel> "):
    sys.exit(f"FAIL: the statement over two lines did not print 3: {shown!r}")
type_keys("print \"open\r")
expect("unterminated string literal")
expect("mel> ")

# Ctrl-C stops a running loop; the session, its variables and its procedures stay
type_keys("int $kept = 42; proc int spin() { int $n = 0; while (1) $n++; return $n; }\r")
expect("mel> ")
type_keys("spin();\r")
time.sleep(0.5)
type_keys("\x03")
expect("interrupted by Ctrl-C.")
expect("mel> ")
type_keys("print $kept\r")
shown = expect("mel> ")
if "42" not in shown:
    sys.exit(f"FAIL: the variable set before the interrupted loop is gone: {shown!r}")

if with_python:
    # Ctrl-C in running Python raises KeyboardInterrupt there; the shell goes on
    type_keys("python(\"while True: pass\");\r")
    time.sleep(0.5)
    type_keys("\x03")
    expect("KeyboardInterrupt")
    expect("mel> ")
    type_keys("python(\"import hostcmds; print(hostcmds.currentTime(q=True))\");\r")
    expect("1.0")
    expect("mel> ")

type_keys("help\r")
expect("Built-in commands:")
expect("mel> ")
type_keys("quit\r")
_, status = os.waitpid(pid, 0)
# a statement failed (the open string), so the shell's status is 1, as at the end of input
if not os.WIFEXITED(status) or os.WEXITSTATUS(status) != 1:
    sys.exit(f"FAIL: quit ended the shell with status {status}")
if not editing:
    print("the prompt session went as typed")
    sys.exit(0)
history = open(os.path.join(work, ".hostsim_history"), encoding="utf-8", errors="replace").read()
history = re.sub(r"\\([0-7]{3})", lambda code: chr(int(code.group(1), 8)), history)  # libedit writes blanks as octal escapes
for entry in ("print 1", "help"):
    if entry not in history:
        sys.exit(f"FAIL: the history file lacks {entry!r}: {history!r}")
print("the prompt session went as typed")
