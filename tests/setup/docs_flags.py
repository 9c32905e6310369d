#!/usr/bin/env python3
"""The plug-in pages' flags against each deliverable's flag table (flags.json), both ways:
every flag of the table is named in its plug-in's pages, short and long together ("-n/-name"
or "`-n`, `-name`"), and every such pair there is in the table. A plug-in's pages are those of
DOCS whose title begins with its name ("# QuorralBatch: ...", "# QuorralBatch on a render
farm: ...").

usage: docs_flags.py DOCS_DIR TABLE.json ..."""
import json
import os
import re
import sys

docs = sys.argv[1]
pages = {}
for folder, _, names in os.walk(docs):
    for name in names:
        if name.endswith(".md"):
            path = os.path.join(folder, name)
            pages[path] = open(path, encoding="utf-8").read()
PAIR = re.compile(r"(?<![\w-])-(\w+)/-(\w+)|^\| `-(\w+)`, `-(\w+)` \|", re.MULTILINE)
faults = []
for table_path in sys.argv[2:]:
    table = json.load(open(table_path, encoding="utf-8"))
    plugin = table["plugin"]
    own = [text for text in pages.values()
           if re.match(rf"# {re.escape(plugin)}[: ]", text.split("\n", 1)[0])]
    if not own:
        faults.append(f"{plugin}: no page of {docs} is titled '# {plugin}: ...'")
        continue
    named = set()
    for match in PAIR.finditer("\n".join(own)):
        groups = [g for g in match.groups() if g is not None]
        named.add((groups[0], groups[1]))
    listed = {(flag["short"], flag["long"]) for command in table["commands"]
              for flag in command["flags"] if "short" in flag}
    for short, long in sorted(listed - named):
        faults.append(f"{plugin}: -{short}/-{long} is in {table_path} but not on its pages")
    for short, long in sorted(named - listed):
        faults.append(f"{plugin}: its pages name -{short}/-{long}, which {table_path} lacks")
for fault in faults:
    print("FAIL:", fault)
if faults:
    sys.exit(1)
print(f"the plug-in pages name exactly the flags of {len(sys.argv) - 2} tables")
