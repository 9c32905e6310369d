"""The BreltFX stand-in host as a Python module::

    import hostsim

    with hostsim.Session(virtual_time=True) as host:
        host.load_plugin("QuorralBatch")
        host.mel("create3DFluid 4 4 4 4 4 4")
        print(host.lines("error"), host.journal[-1])

One session at a time in a process; a session opened after another closed starts clean: no
plug-in loaded, an empty scene, every plug-in's state fresh. `session.cmds` is the hostcmds
module that Python run inside the host imports too: every command of the host is a function
of it.
"""
import os
import sys


__all__ = ["Session", "HostError", "PLUGIN_PATH", "KINDS"]

HERE = os.path.dirname(os.path.abspath(__file__))
# the plug-ins that came with the package
PLUGIN_PATH = os.path.join(HERE, "plug-ins")
# the kinds of the script editor's lines
KINDS = ("output", "info", "warning", "error", "result")



def _host():
    """The host's side of the package. Its libraries load with the first session, or with the
    first look at HostError, so that importing the package costs next to nothing."""
    # (__import__, not importlib.import_module: importing importlib costs as much again as
    # the whole package)
    __import__(__name__ + "._hostsim")
    return sys.modules[__name__ + "._hostsim"]


def __getattr__(name):
    if name == "HostError":  # raised by a command or a MEL text that fails: its message
        globals()["HostError"] = _host().HostError  # holds the error lines
        return globals()["HostError"]
    if name == "_hostsim":
        return _host()
    raise AttributeError(f"module 'hostsim' has no attribute {name!r}")


def _words(name, value):
    """The shell's option words for one keyword: `name` spelt as the shell spells it; True
    for an option that takes nothing, a list or tuple for one given several times."""
    option = "--" + name.replace("_", "-")
    if value is None or value is False:
        return []
    if value is True:
        return [(option, None)]
    values = value if isinstance(value, (list, tuple)) else [value]
    return [(option, os.fspath(each) if isinstance(each, os.PathLike) else str(each))
            for each in values]


class _ClosedCommands:
    """The commands of a closed session: each refuses, never reaching a later session."""

    def __getattr__(self, name):
        raise _hostsim.HostError("this session is closed")


class Session:
    """A session of the stand-in host, opened at once; a context manager that closes it.

    plugin_path
        a folder or a list of folders where load_plugin looks for a plug-in by its name
        (default: the plug-ins that came with the package).
    virtual_time
        every wait a plug-in asks for advances the session's clock at once and is
        journalled; renders run inside the host.
    render_seconds
        how long the stand-in renderer takes a frame (default 1).
    render_log
        where the stand-in renderer writes its log.

    Also, as the shell's options of the same names: render_fail, render_hang, render_stall,
    render_crash (a frame, "FRAME:TIMES", or a list of them), refuse_register and
    refuse_deregister (a command name or a list), seed."""

    def __init__(self, plugin_path=None, virtual_time=False, render_seconds=None,
                 render_log=None, **options):
        folders = PLUGIN_PATH if plugin_path is None else plugin_path
        if isinstance(folders, (str, os.PathLike)):
            folders = [folders]
        words = _words("plugin_path", [os.fspath(folder) for folder in folders])
        for name, value in (("virtual_time", virtual_time), ("render_seconds", render_seconds),
                            ("render_log", render_log)) + tuple(options.items()):
            words += _words(name, value)
        self._closing = True  # (until it is open)
        global _hostsim
        _hostsim = _host()
        caller = sys._getframe(1)
        self._serial = _hostsim.open(words, HERE,
                                     f"{caller.f_code.co_filename}:{caller.f_lineno}")
        self._closing = False
        import hostcmds

        self.cmds = hostcmds

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        self.close()
        return False

    def close(self):
        """Ends the renders still running and unloads every plug-in. What the session showed
        and journalled can still be read. Asked from inside a call of this session (Python
        that a command of it runs), the close takes effect as the outermost call returns,
        which then raises HostError; from another thread, it waits for the call to return."""
        if getattr(self, "_closing", True):
            return
        self._closing = True
        self.cmds = _ClosedCommands()
        if _hostsim.close(self._serial):
            # kept here: the host keeps only the last closed session's
            self._kept = (_hostsim.lines(self._serial), _hostsim.journal(self._serial),
                          _hostsim.ended(self._serial))

    def __del__(self):
        # a session dropped without close() leaves the way open to the next
        self.close()

    @property
    def closed(self):
        """True once the session is closed, or ended by quit or exit."""
        return self._closing or self.exit_code is not None

    @property
    def exit_code(self):
        """The exit code quit or exit gave the session; None while neither has ended it."""
        return self._kept_or(2, _hostsim.ended)

    def _kept_or(self, index, read):
        """What close() kept at `index`, or `read` of the host while it holds this session."""
        kept = getattr(self, "_kept", None)
        return kept[index] if kept else read(self._serial)

    def _lines(self):
        return self._kept_or(0, _hostsim.lines)

    def mel(self, text):
        """Runs MEL text, stopping at its first failing statement; returns the value of its
        last statement (str, int, float or a list of them; None for none). A failure raises
        HostError with the text's error lines; Ctrl-C stops the text (KeyboardInterrupt)."""
        if self._closing:
            raise _hostsim.HostError("this session is closed")
        return self.cmds.mel(text)

    def load_plugin(self, name_or_path):
        """Loads a plug-in by its name (from the plug-in path) or its file's path."""
        return self.cmds.loadPlugin(os.fspath(name_or_path))

    def unload_plugin(self, name):
        return self.cmds.unloadPlugin(name)

    def lines(self, kind=None):
        """The texts of the script editor's lines so far, of one kind ("info", "warning",
        "error", "result", "output") or of every kind. Output is split at its line breaks."""
        if kind is not None and kind not in KINDS:
            raise ValueError(f"no kind of line {kind!r}: one of {', '.join(KINDS)}")
        return [text for shown, text in self._lines() if kind is None or shown == kind]

    @property
    def journal(self):
        """The journal's entries so far, each a dict (as --journal writes them, a line each)."""
        import json  # only here: it would double the package's import time

        return [json.loads(entry) for entry in self._kept_or(1, _hostsim.journal)]
