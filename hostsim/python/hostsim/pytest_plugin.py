"""pytest plug-in of the hostsim package (pytest -p hostsim.pytest_plugin; registered by itself
when the package is installed from its wheel)::

    def test_resize(host):
        host.load_plugin("BreltFX_Swellkit_ForMaya2010")
        ...

    @pytest.mark.hostsim(virtual_time=True, render_fail=3)
    def test_sequence(host):
        ...

The fixture `host` gives each test a fresh hostsim.Session, opened in the test's own temporary
folder (the working folder while the test runs) with the arguments of the test's hostsim
marker. A test that fails shows the session's error lines with its report. Under virtual time
a session stops waiting once its clock is a week past its start (virtual_time_limit, seconds):
a test that waits on what never comes fails instead of hanging; the marker's
virtual_time_limit, or the ini option hostsim_virtual_time_limit, sets another. The session
warns of a flag that a plug-in command's flag table does not have (strict_flags; the marker's
strict_flags=False turns it off).
"""
import pytest

import hostsim

SESSION = pytest.StashKey()
WEEK = 7 * 24 * 3600


def pytest_addoption(parser):
    parser.addini("hostsim_virtual_time_limit",
                  "seconds of virtual time after which the host fixture's session stops "
                  f"waiting (default {WEEK}, a week)", default=str(WEEK))


def pytest_configure(config):
    config.addinivalue_line(
        "markers",
        "hostsim(**arguments): the arguments of the hostsim.Session the host fixture opens "
        "(virtual_time=True, render_fail=3, plugin_path=..., ...)")


@pytest.fixture
def host(request, tmp_path, monkeypatch):
    """A fresh hostsim.Session in the test's own temporary folder."""
    arguments = {}
    for marker in reversed(list(request.node.iter_markers("hostsim"))):
        if marker.args:
            raise TypeError("@pytest.mark.hostsim takes the Session's arguments by name")
        arguments.update(marker.kwargs)  # the nearest marker wins
    arguments.setdefault("strict_flags", True)  # a mistyped flag is told of
    if arguments.get("virtual_time") and "virtual_time_limit" not in arguments:
        arguments["virtual_time_limit"] = float(
            request.config.getini("hostsim_virtual_time_limit"))
    monkeypatch.chdir(tmp_path)
    session = hostsim.Session(**arguments)
    request.node.stash[SESSION] = session
    try:
        yield session
    finally:
        session.close()


@pytest.hookimpl(hookwrapper=True)
def pytest_runtest_makereport(item, call):
    outcome = yield
    report = outcome.get_result()
    session = item.stash.get(SESSION, None)
    if session is None or not report.failed:
        return
    errors = session.lines("error")
    if errors:
        report.sections.append(("hostsim error lines", "\n".join(errors)))
