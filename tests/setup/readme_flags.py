#!/usr/bin/env python3
"""The README's flags of each plug-in against its deliverable's flag table (flags.json), both
ways: every flag of the table is named in the plug-in's README section, short and long
together ("-n/-name" or "`-n`, `-name`"), and every such pair there is in the table.

usage: readme_flags.py README.md TABLE.json ..."""
import json
import re
import sys

readme = open(sys.argv[1], encoding="utf-8").read().splitlines()
PAIR = re.compile(r"(?<![\w-])-(\w+)/-(\w+)|^\| `-(\w+)`, `-(\w+)` \|", re.MULTILINE)
faults = []
for table_path in sys.argv[2:]:
    table = json.load(open(table_path, encoding="utf-8"))
    plugin = table["plugin"]
    start = next((n for n, line in enumerate(readme) if line.startswith(f"### {plugin}:")), None)
    if start is None:
        faults.append(f"{plugin}: the README has no section '### {plugin}: ...'")
        continue
    end = next((n for n in range(start + 1, len(readme))
                if readme[n].startswith("## ") or readme[n].startswith("### ")), len(readme))
    section = "\n".join(readme[start:end])
    named = set()
    for match in PAIR.finditer(section):
        groups = [g for g in match.groups() if g is not None]
        named.add((groups[0], groups[1]))
    listed = {(flag["short"], flag["long"]) for command in table["commands"]
              for flag in command["flags"] if "short" in flag}
    for short, long in sorted(listed - named):
        faults.append(f"{plugin}: -{short}/-{long} is in {table_path} but not in its README section")
    for short, long in sorted(named - listed):
        faults.append(f"{plugin}: the README names -{short}/-{long}, which {table_path} lacks")
for fault in faults:
    print("FAIL:", fault)
if faults:
    sys.exit(1)
print(f"the README names exactly the flags of {len(sys.argv) - 2} tables")
