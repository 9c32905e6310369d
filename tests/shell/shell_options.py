#!/usr/bin/env python3
"""What each of the shell's options does: a table of the option, the command line it is tried
in, and what must come of it (exit status, what the script editor shows, the files written),
every option of --help among them.

usage: shell_options.py HOSTSIM PLUGIN_DIR SCRATCH_DIR [--without-python]
(--without-python: the host was built without Python, which --python says)"""
import json
import os
import shutil
import subprocess
import sys
import time

hostsim, plugins, scratch = sys.argv[1:4]
with_python = "--without-python" not in sys.argv[4:]
shutil.rmtree(scratch, ignore_errors=True)
os.makedirs(scratch)
scene = os.path.join(scratch, "s.scene")
journal = os.path.join(scratch, "journal.json")
probe_folder = os.path.join(scratch, "more-plug-ins")
os.makedirs(probe_folder)
# a plug-in found only through --plugin-path
shutil.copy(os.path.join(plugins, "BreltParse_For_Maya.mll"),
            os.path.join(probe_folder, "probeParse.mll"))


def shell(*words, stdin=""):
    return subprocess.run([hostsim, *words], input=stdin, capture_output=True, text=True,
                          cwd=scratch, timeout=120)


# a saved scene of frames 1-2 for the renderer's options
made = shell("-c", f'file -rename "{scene}"; setAttr defaultRenderGlobals.startFrame 1; '
                   'setAttr defaultRenderGlobals.endFrame 2; file -s')
assert made.returncode == 0, made.stdout + made.stderr


def kvt(flags):
    """KVT on a scene of its own (it saves the scene it renders, the range narrowed)."""
    own = os.path.join(scratch, "k.scene")
    return (f'loadPlugin QuorralBatch; file -rename "{own}"; '
            f'KVT -sf 1 -ef 1 -log "{own}.log" {flags}')


def emitted_density(seed):
    """The density emberPush emits at one particle with a random term, seeded."""
    shell("--seed", seed, "--journal", journal, "-c",
          "loadPlugin emberPush; create3DFluid 4 4 4 4 4 4; particle -p 0 0 0; "
          "emberPush -fn fluidShape1 -pn particleShape1 -ed 10 -ro true -dr 5")
    return [e["density"] for e in journal_entries() if e["op"] == "emit"]


def journal_entries():
    return [json.loads(line) for line in open(journal, encoding="utf-8")]


def journal_ops():
    return [entry["op"] for entry in journal_entries()]


def read(name):
    path = os.path.join(scratch, name)
    return open(path, encoding="utf-8").read() if os.path.exists(path) else ""


def timed(*words):
    start = time.monotonic()
    run = shell(*words)
    return run, time.monotonic() - start


# (option, what it is tried with, what must come of it: a check of the run, true when it holds)
CASES = [
    ("-c", lambda: shell("-c", 'print("from -c\\n")'),
     lambda run: run.returncode == 0 and run.stdout == "from -c\n"),
    ("--python", lambda: shell("--python", stdin="print(6 * 7)\n"),
     lambda run: run.returncode == 0 and run.stdout == "42\n" if with_python else
     run.returncode == 2 and "this build of the stand-in host has no Python" in run.stderr),
    ("--journal", lambda: shell("--journal", journal, "-c",
                                "loadPlugin BreltParse_For_Maya; breltSecretCmd"),
     lambda run: run.returncode == 0 and journal_ops()[:2] == ["register", "register"]
     and "invoke" in journal_ops()),
    ("--plugin-path", lambda: (shell("--plugin-path", probe_folder, "-c", "loadPlugin probeParse"),
                               shell("-c", "loadPlugin probeParse")),
     lambda runs: runs[0].returncode == 0 and "// Result: probeParse" in runs[0].stdout
     and runs[1].returncode == 1 and 'no plug-in named "probeParse"' in runs[1].stdout),
    ("--refuse-register", lambda: shell("--refuse-register", "breltSecretCmd", "-c",
                                        "loadPlugin BreltParse_For_Maya"),
     lambda run: run.returncode == 1 and "the Secret still be a secret" in run.stdout),
    ("--refuse-deregister", lambda: shell("--refuse-deregister", "breltSecretCmd", "-c",
                                          "loadPlugin BreltParse_For_Maya; "
                                          "unloadPlugin BreltParse_For_Maya"),
     lambda run: run.returncode == 1 and "Can not unload BreltScript Parser" in run.stdout),
    ("--seed", lambda: (emitted_density("7"), emitted_density("7"), emitted_density("8")),
     lambda d: len(d[0]) == 1 and d[0] == d[1] and d[0] != d[2]),
    # a 30-second time-out met by waits that advanced the clock, each journalled
    ("--virtual-time", lambda: shell("--virtual-time", "--journal", journal, "--render-hang",
                                     "1", "-c", kvt("-to 30 -pi 1")),
     lambda run: run.returncode == 1 and "KVT: 1 frame failed: 1 (timed out)." in run.stdout
     and sum(e.get("ms", 0) for e in journal_entries() if e["op"] == "sleep") >= 30000),
    ("--virtual-time-limit", lambda: shell("--virtual-time", "--virtual-time-limit", "10",
                                           "--render-hang", "1", "-c", kvt("-pi 1")),
     lambda run: run.returncode == 1 and "virtual time passed its limit of 10 s" in run.stdout),
    ("--strict-flags", lambda: shell("--strict-flags", "-c",
                                     "loadPlugin BreltParse_For_Maya; breltScriptsParse -tpye 0"),
     lambda run: "-tpye is not one of its flags; did you mean -type?" in run.stdout),
    ("--batch-render", lambda: shell("--batch-render", scene, "--render-seconds", "0"),
     lambda run: run.returncode == 0 and read("s.scene.log") ==
     "".join(f"hostsim batch render: frame {n} {what}\n" for n in (1, 2)
             for what in ("started", "completed"))),
    ("--render-log", lambda: shell("--batch-render", scene, "--render-seconds", "0",
                                   "--render-log", "elsewhere.log"),
     lambda run: run.returncode == 0 and read("elsewhere.log").count("completed") == 2),
    ("--render-frame", lambda: shell("--batch-render", scene, "--render-seconds", "0",
                                     "--render-log", "two.log", "--render-frame", "2"),
     lambda run: run.returncode == 0 and read("two.log") ==
     "hostsim batch render: frame 2 started\nhostsim batch render: frame 2 completed\n"),
    # two frames of 0.6 s each take at least that long, on the one clock it reads
    ("--render-seconds", lambda: timed("--batch-render", scene, "--render-seconds", "0.6"),
     lambda r: r[0].returncode == 0 and r[1] >= 1.2),
    ("--render-fail", lambda: shell("--batch-render", scene, "--render-seconds", "0",
                                    "--render-log", "fail.log", "--render-fail", "2"),
     lambda run: run.returncode == 1
     and "frame 2 failed (a fault asked for)" in read("fail.log")),
    ("--render-hang", lambda: shell("--virtual-time", "--render-hang", "1", "-c",
                                    kvt("-sto 5 -pi 1")),
     lambda run: run.returncode == 1 and "1 (stalled)" in run.stdout),
    ("--render-stall", lambda: shell("--virtual-time", "--render-stall", "1", "-c",
                                     kvt("-sto 5 -pi 1")),
     lambda run: run.returncode == 1 and "1 (stalled)" in run.stdout),
    ("--render-crash", lambda: shell("--batch-render", scene, "--render-seconds", "0",
                                     "--render-log", "crash.log", "--render-crash", "1"),
     lambda run: run.returncode != 0 and "frame 1 started" in read("crash.log")
     and "frame 1 completed" not in read("crash.log")),
    ("-h", lambda: shell("-h"),
     lambda run: run.returncode == 0 and run.stdout.startswith("usage: hostsim ")),
    ("--help", lambda: shell("--help"),
     lambda run: run.returncode == 0 and run.stdout.startswith("usage: hostsim ")),
    ("--version", lambda: shell("--version"),
     lambda run: run.returncode == 0 and run.stdout.startswith("hostsim (BreltFX) ")),
    ("an option it does not have", lambda: shell("--no-such-option"),
     lambda run: run.returncode == 2 and run.stdout == ""),
]

faults = []
for option, attempt, holds in CASES:
    outcome = attempt()
    if not holds(outcome):
        faults.append(f"{option}: {outcome!r}")
# every option --help tells of is tried above
tried = {option for option, _, _ in CASES}
for line in shell("--help").stdout.splitlines():
    if line.startswith("  -"):
        for names in line[2:].split("  ")[0].split(", "):
            name = names.split(" ")[0]
            if name not in tried:
                faults.append(f"{name}: told of by --help, not tried here")
for fault in faults:
    print("FAIL:", fault)
if faults:
    sys.exit(1)
print(f"each of the {len(CASES)} options does what it says")
