#!/usr/bin/env python3
"""The documentation's transcripts run as a user runs them, each in a folder of its own, and what
the programs show compared with the lines the page gives:

- A prompt session, a fenced block that starts `$ build/bin/hostsim` (with its options) and
  holds `mel> ` or `>>> ` entries, is typed into the built shell at a pseudo-terminal, entry by
  entry. An entry with a line that begins `^C` is interrupted with Ctrl-C once the lines before
  it have been shown.
- A shell session, any other fenced block that starts with `$ `, runs its commands one after
  another in one sh, `build/bin/` standing for the built programs. The files it uses are the
  page's: a block introduced by a line that ends "with `FILE`:", or what `$ cat FILE` shows.
- The farm's shell sessions (those that call KVT on Slurm) run with --farm alone, on the
  cluster SLURM_CONF names: a page's farm sessions follow one another in one folder, as a
  user goes on from one to the next, and the job ids, processes and times are masked.

usage: transcripts.py [--farm] [--editing] HOSTSIM SCRATCH_DIR PAGE.md ...
(the host built as the pages describe it: with Python and pictures; --editing where it edits
the line itself, with libedit)"""
import os
import pty
import re
import select
import shutil
import subprocess
import sys
import termios
import time

arguments = sys.argv[1:]
options = set()
while arguments and arguments[0] in ("--farm", "--editing"):
    options.add(arguments.pop(0))
farm, editing = "--farm" in options, "--editing" in options
shell, scratch, pages = os.path.abspath(arguments[0]), arguments[1], arguments[2:]
shutil.rmtree(scratch, ignore_errors=True)
os.makedirs(scratch)
PROMPTS = ("mel> ", ">>> ", "... ")
START = re.compile(r"^\$ build/bin/hostsim((?: --\S+)*)$")
FILE_BLOCK = re.compile(r"with `([\w.-]+)`:$")
MARK = "\x1e"  # ends each command's output in a shell session
FARM_CALLS = ("-farm slurm", "KVT -attach", "KVT -query", "KVT -cancel")
# what differs from one run on the farm to the next: Slurm's job ids, processes, times
FARM_MASKS = [(re.compile(r"\bjob \d+"), "job N"), (re.compile(r"\(job \d+_"), "(job N_"),
              (re.compile(r"\bprocess \d+"), "process N"),
              (re.compile(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ"), "TIME"),
              (re.compile(r"\b\d+\.\d s\b"), "S s")]


def blocks(page):
    """(first line number, lines) of each fenced block of the page."""
    lines = open(page, encoding="utf-8").read().split("\n")
    found, n = [], 0
    while n < len(lines):
        if lines[n].startswith("```"):
            start, n = n, n + 1
            while not lines[n].startswith("```"):
                n += 1
            found.append((start, lines[start + 1:n]))
        n += 1
    return found, lines


def sessions(page):
    """(first line number, options, entries) of each prompt session on the page; an entry is
    (its typed lines, the lines shown after them)."""
    found = []
    for start, block in blocks(page)[0]:
        match = START.match(block[0]) if block else None
        if not match:
            continue
        entries = []
        for line in block[1:]:
            if line.startswith(PROMPTS[:2]):
                entries.append(([line], []))
            elif line.startswith("...") and entries and not entries[-1][1]:
                entries[-1][0].append(line)
            elif entries:
                entries[-1][1].append(line)
        if entries:
            found.append((start + 1, match.group(1).split(), entries))
    return found


def lines_of(text):
    """A program's output, or a page's lines of it, without the blank lines that end it."""
    lines = text.split("\n") if isinstance(text, str) else list(text)
    while lines and lines[-1] == "":
        lines.pop()
    return lines


class Terminal:
    def __init__(self, folder, options):
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            os.chdir(folder)
            os.execve(shell, [shell, *options], dict(os.environ, HOME=folder, TERM="dumb"))
        self.seen = b""

    def until(self, *markers, seconds=120.0):
        """What the terminal shows up to the first of `markers` (and it); fails after seconds."""
        end = time.time() + seconds
        while True:
            hits = [self.seen.find(m.encode()) for m in markers]
            hits = [(at, m) for at, m in zip(hits, markers) if at >= 0]
            if hits:
                at, marker = min(hits)
                shown = self.seen[:at + len(marker)]
                self.seen = self.seen[at + len(marker):]
                return shown.decode(errors="replace").replace("\r\n", "\n")
            left = end - time.time()
            if left <= 0:
                raise TimeoutError(f"waited for {markers}; the terminal showed {self.seen!r}")
            ready, _, _ = select.select([self.fd], [], [], left)
            if ready:
                try:
                    chunk = os.read(self.fd, 4096)
                except OSError:
                    chunk = b""
                if not chunk:
                    raise TimeoutError(f"the shell ended; it showed {self.seen!r}")
                self.seen += chunk

    def type(self, text):
        os.write(self.fd, text.encode())

    def reading(self, seconds=120.0):
        """Waits until the shell reads the line itself: the line editor shows its prompt before
        it takes the terminal out of line mode, and what is typed before then the terminal
        echoes too, so that it would show twice."""
        end = time.time() + seconds
        while editing and termios.tcgetattr(self.fd)[3] & termios.ICANON:
            if time.time() > end:
                raise TimeoutError("the shell showed its prompt but never read the line")
            time.sleep(0.005)

    def end(self):
        try:
            os.waitpid(self.pid, 0)
        except ChildProcessError:
            pass


def run(page, line, options, entries):
    folder = os.path.join(scratch, f"{os.path.basename(page)}-{line}")
    os.makedirs(folder)
    terminal = Terminal(folder, options)
    faults = []
    prompt = ">>> " if "--python" in options else "mel> "
    try:
        terminal.until(prompt)
        for typed, wanted in entries:
            shown = ""
            for n, text in enumerate(typed):
                entry = re.sub(r"^(mel>|>>>|\.\.\.) ?", "", text)
                terminal.reading()
                terminal.type(entry + "\n")
                terminal.until(entry + "\r\n")  # the line as echoed
                if n + 1 < len(typed):
                    terminal.until("... ")
            if entry in ("quit", "quit()", "exit()"):
                terminal.end()
                break
            stop = next((k for k, w in enumerate(wanted) if w.startswith("^C")), None)
            if stop is not None:
                if stop > 0:  # it runs once it has shown what comes before the Ctrl-C
                    shown += terminal.until(wanted[stop - 1] + "\r\n")
                terminal.type("\x03")
            shown += terminal.until(*PROMPTS[:2])
            shown = shown[: -len(prompt)] if shown.endswith(prompt) else shown
            got, want = lines_of(shown), lines_of(wanted)
            if got != want:
                faults.append(f"{page}:{line}: after {typed[0]!r} the page shows {want!r}, "
                              f"the shell {got!r}")
    except TimeoutError as error:
        faults.append(f"{page}:{line}: {error}")
    finally:
        try:
            os.kill(terminal.pid, 9)
        except ProcessLookupError:
            pass
        terminal.end()
    return faults


def shell_sessions(page):
    """(first line number, commands, files) of each shell session of the page; a command is
    (its text, the lines it shows)."""
    found_blocks, lines = blocks(page)
    def introduction(start):  # the line before a block, blank lines apart
        before = [line for line in lines[:start] if line.strip()]
        return FILE_BLOCK.search(before[-1]) if before else None

    files = {introduction(start).group(1): "\n".join(block) + "\n"
             for start, block in found_blocks if introduction(start)}
    found = []
    for start, block in found_blocks:
        if not block or not block[0].startswith("$ ") or START.match(block[0]):
            continue
        commands = []
        for line in block:
            if line.startswith("$ "):
                commands.append([line[2:], []])
            elif commands and line.startswith("  ") and not commands[-1][1]:
                commands[-1][0] += "\n" + line  # a command over several lines
            else:
                commands[-1][1].append(line)
        found.append((start + 1, commands, files))
    return found


def masked(lines):
    for pattern, mask in FARM_MASKS:
        lines = [pattern.sub(mask, text) for text in lines]
    return lines


def run_shell(page, line, commands, files, in_folder_of=None):
    folder = os.path.join(scratch, f"{os.path.basename(page)}-{in_folder_of or line}")
    os.makedirs(folder, exist_ok=True)
    programs = os.path.dirname(shell) + "/"
    script = ""
    for text, shown in commands:
        cat = re.fullmatch(r"cat (\S+)", text)
        if cat:  # the file the page shows
            files = dict(files, **{cat.group(1): "\n".join(shown) + "\n"})
        script += (text.replace("build/bin/", programs) +
                   f"\nstatus=$?; printf '{MARK}\\n'; (exit $status)\n")
    for name, content in files.items():
        with open(os.path.join(folder, name), "w", encoding="utf-8") as file:
            file.write(content)
    done = subprocess.run(["sh", "-c", script], cwd=folder, capture_output=True, text=True,
                          timeout=300, env=dict(os.environ, HOME=folder))
    outputs = done.stdout.split(MARK + "\n")
    faults = []
    for (text, wanted), got in zip(commands, outputs):
        got_lines = lines_of(got.replace(programs, "build/bin/"))
        want = lines_of(wanted)
        if farm:
            got_lines, want = masked(got_lines), masked(want)
        if got_lines != want:
            faults.append(f"{page}:{line}: $ {text!r} is shown as {want!r}, it shows "
                          f"{got_lines!r}")
    return faults


faults, count = [], 0
for page in pages:
    farm_folder = None  # where the page's farm sessions run, one after another
    for line, options, entries in sessions(page) if not farm else []:
        count += 1
        faults += run(page, line, options, entries)
    for line, commands, files in shell_sessions(page):
        if any(call in text for call in FARM_CALLS for text, _ in commands) != farm:
            continue
        farm_folder = farm_folder or line
        count += 1
        faults += run_shell(page, line, commands, files, farm_folder if farm else None)
for fault in faults:
    print("FAIL:", fault)
if faults:
    sys.exit(1)
print(f"{count} transcripts of {len(pages)} pages show what the programs show")
