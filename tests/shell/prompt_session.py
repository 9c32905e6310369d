#!/usr/bin/env python3
"""A scripted session at the shell's prompt, through a pseudo-terminal, as a user types it:
typing, history recall, Tab completion, Ctrl-C on a half-typed line, in a running MEL loop and
in running Python, a statement over two lines, help, and quit; then the Python prompt.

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


def start(*options):
    """Starts the shell at a pseudo-terminal of its own; what it shows is read afresh."""
    global pid, terminal, seen
    pid, terminal = pty.fork()
    if pid == 0:
        os.chdir(work)
        os.execve(shell, [shell, *options], env)
    seen = b""


start()


def expect(wanted, seconds=120.0):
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

if editing:
    # Tab completes a command's name, then one of its flags: the line runs as createNode
    # transform -name tabbed (the terminal shows only what each Tab added)
    type_keys("createN\t")
    expect("ode ")
    type_keys("transform -na\t")
    expect("me ")
    type_keys("tabbed\r")
    expect("// Result: tabbed")
    expect("mel> ")
    # a plug-in's name after loadPlugin, a script's after source (a folder first, then its file)
    type_keys("loadPlugin emb\t")
    expect("erPush ")
    type_keys("\r")
    expect("// Result: emberPush")
    expect("mel> ")
    os.makedirs(os.path.join(work, "pipeline"))
    with open(os.path.join(work, "pipeline", "shots.mel"), "w") as script:
        script.write('print "sourced\\n";\n')
    type_keys("source \"pipe\t")
    expect("line/")
    type_keys("sh\t")
    expect("ots.mel\" ")
    type_keys("\r")
    expect("sourced\r\n")
    expect("mel> ")

if editing:
    # Ctrl-C pressed at once after Enter stops the entry read, which prints nothing before it
    # loops. (Without line editing the terminal itself echoes the line as it is typed, and
    # drops it at a Ctrl-C that comes before the shell has read it.)
    type_keys("int $spins = 0; while (1) $spins++;\r")
    expect("$spins++;\r\n")  # the line as the shell's editor accepted it
    type_keys("\x03")
    expect("interrupted by Ctrl-C.")
    expect("mel> ")

# Ctrl-C on a half-typed line drops it; the next line runs alone
type_keys("print \"dropped\"")
expect("print \"dropped\"")  # on the line before Ctrl-C comes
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
# (each loop says it runs before Ctrl-C is pressed: a key pressed before that is a character
# typed ahead, not an interrupt)
type_keys("int $kept = 42; proc int spin() { print \"spinning\\n\"; int $n = 0; while (1) $n++; "
          "return $n; }\r")
expect("mel> ")
type_keys("spin();\r")
expect("spinning\r\n")
type_keys("\x03")
expect("interrupted by Ctrl-C.")
expect("mel> ")
type_keys("print $kept\r")
shown = expect("mel> ")
if "42" not in shown:
    sys.exit(f"FAIL: the variable set before the interrupted loop is gone: {shown!r}")
# and a recursion of int procedures as well
type_keys("proc int fib(int $n) { if ($n < 2) return $n; return fib($n - 1) + fib($n - 2); }\r")
expect("mel> ")
type_keys("print \"recursing\\n\"; print (fib(60));\r")
expect("recursing\r\n")
type_keys("\x03")
expect("interrupted by Ctrl-C.")
expect("mel> ")
# and a loop of one (called where an int is wanted)
type_keys("proc int count() { int $n = 0; while (1) $n++; return $n; }\r")
expect("mel> ")
type_keys("print \"counting\\n\"; if (count()) print \"never\";\r")
expect("counting\r\n")
type_keys("\x03")
expect("interrupted by Ctrl-C.")
expect("mel> ")

if with_python:
    # Ctrl-C in running Python raises KeyboardInterrupt there; the shell goes on
    type_keys("python(\"print('spinning')\\nwhile True: pass\");\r")
    expect("spinning\r\n")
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
if editing:
    history = open(os.path.join(work, ".hostsim_history"), encoding="utf-8", errors="replace").read()
    history = re.sub(r"\\([0-7]{3})", lambda code: chr(int(code.group(1), 8)), history)  # libedit writes blanks as octal escapes
    for entry in ("print 1", "help"):
        if entry not in history:
            sys.exit(f"FAIL: the history file lacks {entry!r}: {history!r}")

if with_python:
    # the Python prompt: hostcmds imported, values shown, a block ended by an empty line
    start("--python")
    expect(">>> ")
    type_keys("kept = hostcmds.currentTime(q=True) + 1\r")
    expect(">>> ")
    type_keys("for n in range(2):\r")
    expect("... ")
    type_keys("    print('n', n)\r")
    expect("... ")
    type_keys("\r")
    expect("n 1")
    expect(">>> ")
    # Ctrl-C in a running loop raises KeyboardInterrupt; the session and its names stay
    type_keys("print('spinning'); exec('while True: pass')\r")
    expect("spinning\r\n")
    type_keys("\x03")
    expect("KeyboardInterrupt")
    expect(">>> ")
    if editing:
        type_keys("hostcmds.currentT\t")
        expect("ime(")
        type_keys("q=True) + kept\r")
    else:
        type_keys("hostcmds.currentTime(q=True) + kept\r")
    expect("3.0")
    expect(">>> ")
    type_keys("quit()\r")
    _, status = os.waitpid(pid, 0)
    if not os.WIFEXITED(status):
        sys.exit(f"FAIL: quit() did not end the Python prompt: status {status}")
print("the prompt session went as typed")
