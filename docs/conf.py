# The BreltFX documentation: the site (sphinx-build -b html) and the man pages of hostsim and
# kvt_follow (-b man), from the same Markdown pages (MyST). The build passes where the built
# hostsim and its Python package are (docs/CMakeLists.txt); the man page's options are what that
# hostsim's --help says, read from the one options table.
import os
import re
import subprocess
import sys

project = "BreltFX"
author = "BreltFX"
copyright = "BreltFX, MIT licence"
version = release = os.environ.get("BRELT_VERSION", "")

extensions = ["myst_parser", "sphinx.ext.autodoc"]
myst_enable_extensions = ["deflist"]
source_suffix = {".md": "markdown"}
myst_heading_anchors = 3
exclude_patterns = ["_build", "developers/figures"]  # included by the benchmarks page
html_theme = "alabaster"
html_title = "BreltFX"
# the Python API is taken from the package's docstrings, the built package's
package_root = os.environ.get("BRELT_PYTHON_PACKAGE_ROOT")
if package_root:
    sys.path.insert(0, package_root)
autodoc_member_order = "bysource"

man_pages = [
    ("man/hostsim", "hostsim", "the BreltFX stand-in host's shell", [author], 1),
    ("man/kvt_follow", "kvt_follow", "the follower of a detached KVT farm sequence", [author], 1),
]
man_show_urls = False


def shell_options():
    """--help's option lines as a definition list: each option, then what it does."""
    hostsim = os.environ.get("BRELT_HOSTSIM")
    if not hostsim:
        raise RuntimeError("BRELT_HOSTSIM names no hostsim: build the docs with the docs target")
    text = subprocess.run([hostsim, "--help"], capture_output=True, text=True,
                          check=True).stdout
    entries = []
    for line in text.splitlines():
        if line.startswith("  -"):
            names, _, does = line[2:].partition("  ")
            entries.append([names.strip(), does.strip()])
        elif line.startswith("    ") and entries:
            entries[-1][1] += " " + line.strip()
    return "\n".join(f"`{names}`\n: {does}\n" for names, does in entries)


def fill_in(app, docname, source):
    if "<!-- the shell's options -->" in source[0]:
        source[0] = source[0].replace("<!-- the shell's options -->", shell_options())


def setup(app):
    app.connect("source-read", fill_in)
