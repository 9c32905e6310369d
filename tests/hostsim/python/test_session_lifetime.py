"""A session's life as a program holding the host sees it: closed from inside its own call it
closes as that call returns, never under it; once closed it refuses every call and reaches
no later session; quit ends it with its exit code; a session dropped without close() leaves
the way open; and an option holding a NUL byte opens nothing."""
import gc

import pytest

import hostsim

CLOSED_DURING = "the session was closed during the call"


class ClosesTheSession:
    """A value whose text, read while a command takes its arguments, closes the session."""

    def __init__(self, session):
        self.session = session

    def __str__(self):
        self.session.close()
        return "closer"


@pytest.fixture
def opened(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    session = hostsim.Session()
    yield session
    session.close()


# each closes the session from inside one of its calls, by another road
ROADS = {
    "a flag's value": lambda s: s.cmds.createNode("transform", n=ClosesTheSession(s)),
    "an element of a list": lambda s: s.cmds.ls([ClosesTheSession(s)]),
    "MEL's python command": lambda s: s.mel('python("S.close()")'),
    "a plug-in that runs Python": lambda s: s.mel(
        'loadPlugin BreltParse_For_Maya; breltScriptsParse -type -1 -python "S.close()"'),
    "an expression": lambda s: s.mel(
        'expression -s "python(\\"S.close()\\")" -n closer; currentTime 5'),
}


@pytest.mark.parametrize("road", ROADS.values(), ids=ROADS.keys())
def test_a_close_from_inside_a_call_takes_effect_as_the_call_returns(opened, road):
    import __main__

    __main__.S = opened  # the session, as the Python that the host runs reaches it
    try:
        opened.mel('python("import __main__; S = __main__.S")')
        with pytest.raises(hostsim.HostError, match=CLOSED_DURING):
            road(opened)
    finally:
        del __main__.S
    assert opened.closed and not hostsim._hostsim.is_open()
    assert isinstance(opened.lines(), list)  # still readable
    with hostsim.Session() as after:  # the way is open, and clean
        assert after.cmds.ls() == ["defaultRenderGlobals"]


def test_a_closed_session_refuses_its_calls_and_never_reaches_the_next(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    first = hostsim.Session()
    first.mel('print "first\\n"')
    first.close()
    with hostsim.Session() as second:
        second.mel("global int $b = 5;")
        for call in (lambda: first.mel("$b"), lambda: first.cmds.ls()):
            with pytest.raises(hostsim.HostError, match="^this session is closed$"):
                call()
        assert first.lines() == ["first"] and second.lines() == []
        assert [entry["op"] for entry in first.journal] == [
            entry["op"] for entry in first.journal]  # readable, and stays so
    assert first.lines() == ["first"]


def test_quit_ends_the_session_with_its_exit_code(opened):
    assert not opened.closed and opened.exit_code is None
    opened.mel("quit -f -exitCode 3")
    assert opened.closed and opened.exit_code == 3
    with pytest.raises(hostsim.HostError, match="has ended"):
        opened.mel("print 1")
    opened.close()
    assert opened.exit_code == 3


def test_a_session_dropped_unclosed_is_closed_when_collected(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    kept = hostsim.Session()
    with pytest.raises(hostsim.HostError,
                       match=r"already open in this process \(opened at .*test_session_lifetime"
                             r"\.py:\d+\)"):
        hostsim.Session()
    del kept
    gc.collect()
    with hostsim.Session() as again:
        assert again.mel("1 + 1") == 2


@pytest.mark.parametrize("options", [
    {"render_log": "shot/a.log\0x"},
    {"refuse_register": "KVT\0x"},
    {"plugin_path": "plug\0ins"},
])
def test_an_option_holding_a_nul_byte_opens_nothing(tmp_path, monkeypatch, options):
    monkeypatch.chdir(tmp_path)
    with pytest.raises(ValueError, match="holds a NUL byte"):
        hostsim.Session(**options)
    assert not hostsim._hostsim.is_open()
