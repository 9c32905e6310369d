#!/usr/bin/env python3
"""Writes each plug-in page's list of every flag from its deliverable's flag declarations
(flags.json), the same rows the plug-in reads and its help prints, between the page's two
markers (at its end, the first time). With --check it writes nothing and fails for a page
whose list is not what the declarations give, so a list cannot drift from the plug-in.

A plug-in's page is the one of docs/plugins/ whose title begins with the plug-in's name
("# QuorralBatch: ...").

usage: flag_lists.py [--check] FLAGS.json ..."""
import json
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
END = "<!-- end of the flag lists -->"


def begin(source):
    return f"<!-- written from {source} by docs/flag_lists.py: edit the declarations, not this -->"


def cell(text):
    return str(text).replace("|", "\\|")


def lists(table):
    """The Markdown of every command's flags, in the order the table declares them."""
    parts = []
    for command in table["commands"]:
        rows = [f"| `-{flag['short']}`, `-{flag['long']}` | {cell(flag.get('takes', ''))} | "
                f"{cell(flag.get('does', ''))} |"
                for flag in command["flags"] if "short" in flag]
        listed = ("| flag | takes | what it does |\n|---|---|---|\n" +
                  "\n".join(rows) if rows else f"`{command['name']}` takes no flags.")
        parts.append(f"## Every flag of `{command['name']}`\n\n{command['does'][0].upper()}"
                     f"{command['does'][1:]}.\n\n{listed}\n")
    return "\n".join(parts)


def page_of(plugin):
    folder = os.path.join(HERE, "plugins")
    for name in sorted(os.listdir(folder)):
        path = os.path.join(folder, name)
        with open(path, encoding="utf-8") as page:
            if re.match(rf"# {re.escape(plugin)}[: ]", page.readline()):
                return path
    sys.exit(f"flag_lists.py: no page of {folder} is titled '# {plugin}: ...'")


def main(argv):
    check = argv[:1] == ["--check"]
    faults = []
    for table_path in argv[1:] if check else argv:
        with open(table_path, encoding="utf-8") as file:
            table = json.load(file)
        source = os.path.relpath(os.path.abspath(table_path), ROOT).replace(os.sep, "/")
        path = page_of(table["plugin"])
        with open(path, encoding="utf-8") as page:
            text = page.read()
        written = f"{begin(source)}\n\n{lists(table)}\n{END}\n"
        start, end = text.find(begin(source)), text.find(END)
        if start >= 0 and end > start:
            wanted = text[:start] + written + text[end + len(END) + 1:]
        else:
            wanted = text.rstrip("\n") + "\n\n" + written
        if wanted == text:
            continue
        if check:
            faults.append(f"{os.path.relpath(path, ROOT)}: its flag lists are not what {source} "
                          "declares; run docs/flag_lists.py on it")
        else:
            with open(path, "w", encoding="utf-8") as page:
                page.write(wanted)
            print(f"wrote the flag lists of {os.path.relpath(path, ROOT)}")
    for fault in faults:
        print("FAIL:", fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
