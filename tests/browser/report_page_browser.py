#!/usr/bin/env python3
"""KVT's report page in a real browser (headless Chromium), on reports of real sequences
rendered by the stand-in renderer:
- what the browser built from the page: a row and a bar per frame, the failed frame marked in
  text, a hostile scene name and log line present as text and absent as elements, nothing
  loaded from a network address;
- that the page draws: a screenshot of the expected size that is not one colour;
- kvt_report_page's refusals of reports it cannot read, which leave an older page alone;
- in real time: the page drawn while the sequence runs refreshes itself, the final one does
  not, and kvt_report_page draws the same final page from the report.

usage: report_page_browser.py HOSTSIM KVT_REPORT_PAGE CHROMIUM WORK_DIR [SCREENSHOT_COPY]"""
import atexit
import copy
import html.parser
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import zlib

hostsim, page_program, chromium, work = (os.path.abspath(a) for a in sys.argv[1:5])
screenshot_copy = sys.argv[5] if len(sys.argv) > 5 else None
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL:", what)


shutil.rmtree(work, ignore_errors=True)
os.makedirs(work)
profile = os.path.join(work, "chromium-profile")
# Chromium makes its socket in the temporary folder, and a socket's path has room for about a
# hundred bytes: a folder of its own in /tmp, not the build's (as deep as the checkout).
browser_temp = tempfile.mkdtemp(prefix="brelt-chromium-", dir="/tmp")
atexit.register(shutil.rmtree, browser_temp, True)


def browser(*arguments):
    words = [chromium, "--headless", "--disable-gpu", "--no-first-run", "--disable-sync",
             "--disable-background-networking", "--disable-component-update",
             "--user-data-dir=" + profile]
    if hasattr(os, "geteuid") and os.geteuid() == 0:
        words.append("--no-sandbox")  # Chromium will not start as root without it
    run = subprocess.run(words + list(arguments), capture_output=True, text=True, timeout=120,
                         env=dict(os.environ, TMPDIR=browser_temp))
    if run.returncode != 0:
        sys.exit(f"FAIL: chromium exited {run.returncode}: {run.stderr[-2000:]}")
    return run.stdout


def shell(script, *options):
    path = os.path.join(work, "run.mel")
    with open(path, "w") as out:
        out.write(script)
    return subprocess.run([hostsim, *options, path], cwd=work, capture_output=True, text=True,
                          timeout=600)


# --- A guarded sequence with a hostile scene name: frame 2 fails once, frame 3 for good.
os.makedirs(os.path.join(work, "<b>shot<"))
scene = os.path.join(work, "<b>shot</b>.scene")
report = os.path.join(work, "report.json")
plugin_page = os.path.join(work, "plugin_page.html")
run = shell(f'loadPlugin QuorralBatch; create3DFluid 8 8 2 8 8 2;\n'
            f'file -rename "{scene}";\n'
            f'KVT -sf 1 -ef 4 -log "{work}/render.log" -ew "Error:" -rt 1 -of continue -pi 1 '
            f'-rp "{report}" -rpg "{plugin_page}";\n',
            "--virtual-time", "--render-log", os.path.join(work, "render.log"),
            "--render-fail", "2:1", "--render-fail", "3")
check(run.returncode == 1, f"the sequence with a failing frame exits 1, not {run.returncode}")

# a log line that would be markup, and a picture from the network, if either were not escaped
data = json.load(open(report))
hostile_line = "LINE2: <script>document.title='owned'</script><img src=http://example.com/x.png>"
data["frames"][2]["attempts"][-1]["logLines"] = [hostile_line]
hostile_report = os.path.join(work, "hostile.json")
json.dump(data, open(hostile_report, "w"))
page = os.path.join(work, "page.html")
drawn = subprocess.run([page_program, hostile_report, "-o", page], capture_output=True, text=True)
check(drawn.returncode == 0, f"kvt_report_page draws the page: {drawn.stderr}")


class Elements(html.parser.HTMLParser):
    """Every element the browser built, with its attributes and the text inside it."""

    def __init__(self):
        super().__init__()
        self.elements, self.open, self.text = [], [], []

    def handle_starttag(self, tag, attrs):
        element = {"tag": tag, "attrs": dict(attrs), "text": ""}
        self.elements.append(element)
        if tag not in ("meta", "img", "br", "link", "rect", "line"):
            self.open.append(element)

    def handle_endtag(self, tag):
        if not any(element["tag"] == tag for element in self.open):
            return  # an element that holds nothing (<rect/>) closes nothing else
        while self.open:
            if self.open.pop()["tag"] == tag:
                break

    def handle_data(self, data):
        self.text.append(data)
        for element in self.open:
            element["text"] += data


dom = Elements()
dom.feed(browser("--dump-dom", "file://" + page))
text = "".join(dom.text)
rows = [e for e in dom.elements if e["tag"] == "tr" and "data-frame" in e["attrs"]]
bars = [e for e in dom.elements if e["tag"] == "g" and "bar" in e["attrs"].get("class", "")]
check([r["attrs"]["data-frame"] for r in rows] == ["1", "2", "3", "4"], "a row per frame")
check([b["attrs"]["data-frame"] for b in bars] == ["1", "2", "3", "4"], "a bar per frame")
failed_row = next((r for r in rows if r["attrs"]["data-frame"] == "3"), {"attrs": {}, "text": ""})
check("failed" in failed_row["attrs"].get("class", "") and "failed" in failed_row["text"],
      "frame 3's row is marked failed, in text too")
failed_bar = next((b for b in bars if b["attrs"]["data-frame"] == "3"), {"attrs": {}, "text": ""})
check("failed-frame" in failed_bar["attrs"].get("class", "") and "\u2717" in failed_bar["text"],
      "frame 3's bar is marked failed, in text too")
retried = [e for e in dom.elements if e["tag"] == "rect" and e["attrs"].get("class") == "retried"]
check(len(retried) == 2, "the retried frames' first attempts are parts of their bars")
check("<b>shot</b>.scene" in text, "the hostile scene name shows as text")
check(hostile_line in text, "the hostile log line shows as text")
check(not any(e["tag"] in ("b", "script") for e in dom.elements),
      "no element comes from the scene name or the log line")
check(not any(e["tag"] == "img" and "example.com" in e["attrs"].get("src", "")
              for e in dom.elements), "the log line's picture is not an element")
for element in dom.elements:
    for name in ("src", "href", "action", "data", "poster"):
        value = element["attrs"].get(name) or ""
        check(not value.lower().startswith(("http:", "https:", "//")),
              f"{element['tag']} {name}={value} loads nothing from a network address")
pictures = [e for e in dom.elements if e["tag"] == "img"]
check(len(pictures) == 3, "a thumbnail for each frame with a picture (1, 2, 4)")
check(all(p["attrs"]["src"].startswith("%3Cb%3Eshot%3C/b%3E.scene.") for p in pictures),
      "thumbnails are relative links, escaped as URLs")
check("no picture" in failed_row["text"], "the failed frame's cell says it has no picture")


# --- The page draws: a screenshot at 1280 px wide, not one colour.
def png_pixels(path):
    """(width, height, rows of pixel tuples) of an 8-bit RGB or RGBA PNG."""
    data = open(path, "rb").read()
    check(data[:8] == b"\x89PNG\r\n\x1a\n", "the screenshot is a PNG")
    at, idat, header = 8, b"", None
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    width, height, depth, colour = header[:4]
    size = {2: 3, 6: 4}[colour]
    raw, stride, rows, previous = zlib.decompress(idat), width * size, [], bytearray(width * size)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for x in range(stride):
            left = line[x - size] if x >= size else 0
            up, corner = previous[x], previous[x - size] if x >= size else 0
            if kind == 1:
                line[x] = (line[x] + left) & 255
            elif kind == 2:
                line[x] = (line[x] + up) & 255
            elif kind == 3:
                line[x] = (line[x] + (left + up) // 2) & 255
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                line[x] = (line[x] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 255
        rows.append(line)
        previous = line
    return width, height, rows


screenshot = os.path.join(work, "page.png")
browser("--window-size=1280,1000", "--screenshot=" + screenshot, "file://" + page)
width, height, rows = png_pixels(screenshot)
check((width, height) == (1280, 1000), f"the screenshot is 1280 x 1000, not {width} x {height}")
colours = {bytes(row[x:x + 3]) for row in rows[::10] for x in range(0, len(row), 3 * 10)}
check(len(colours) > 20, f"the page draws in more than one colour ({len(colours)} seen)")
if screenshot_copy:
    shutil.copyfile(screenshot, screenshot_copy)

# --- Reports that cannot be read: a clear error naming the file and the field, and the older
# page stays as it was.
with open(page) as old:
    older = old.read()
broken = copy.deepcopy(data)
del broken["frames"][0]["outcome"]
cases = {
    "missing.json": (None, "missing.json: cannot read the report"),
    "not_json.json": ("{\"scene\": ", "not_json.json: not JSON"),
    "no_outcome.json": (json.dumps(broken), "the field frames[0].outcome is missing or not a string"),
    "wrong_kind.json": (json.dumps(dict(data, totals=[])), "the field totals is missing or not an object"),
}
for name, (content, message) in cases.items():
    path = os.path.join(work, name)
    if content is not None:
        with open(path, "w") as out:
            out.write(content)
    refused = subprocess.run([page_program, path, "-o", page], capture_output=True, text=True)
    check(refused.returncode == 1, f"{name}: kvt_report_page exits 1, not {refused.returncode}")
    check(message in refused.stderr and name in refused.stderr,
          f"{name}: the error names the file and why: {refused.stderr!r}")
    check(open(page).read() == older, f"{name}: the older page is left as it was")

# --- In real time: the page refreshes while the sequence runs, the final one does not, and the
# program draws the same final page from the report.
live_report, live_page = os.path.join(work, "live.json"), os.path.join(work, "live.html")
script = os.path.join(work, "live.mel")
with open(script, "w") as out:
    out.write(f'loadPlugin QuorralBatch; file -rename "{work}/live.scene";\n'
              f'KVT -sf 1 -ef 2 -log "{work}/live.log" -ew "Error:" -rt 1 -pi 0.2 -to 60 '
              f'-rp "{live_report}" -rpg "{live_page}";\n')
process = subprocess.Popen([hostsim, "--render-log", os.path.join(work, "live.log"),
                            "--render-seconds", "1", "--render-fail", "1:1", script],
                           cwd=work, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
refreshing, deadline = False, time.time() + 120
while process.poll() is None and time.time() < deadline:
    if os.path.exists(live_page) and 'http-equiv="refresh"' in open(live_page).read():
        refreshing = True
    time.sleep(0.05)
check(process.wait(timeout=120) == 0, "the live sequence completes on its retry")
check(refreshing, "the page drawn while the sequence ran refreshes itself")
final = open(live_page).read()
check('http-equiv="refresh"' not in final, "the final page does not refresh")
check("<tr class=\"completed\" data-frame=\"1\"><td>1</td><td class=\"outcome\">completed</td><td>2"
      in final, "frame 1 completed on its second attempt")
again = os.path.join(work, "again.html")
subprocess.run([page_program, live_report, "-o", again], check=True)
check(open(again).read() == final, "kvt_report_page draws the same page from the report")

if failures:
    sys.exit(f"{len(failures)} checks failed")
print("the report page passed every browser check")
