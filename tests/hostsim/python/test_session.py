"""The hostsim package in the system's python3: a session's values, lines and journal as the
shell has them, one session at a time and each one clean, the shell's options, and the pytest
plug-in as a suite of its own sees it."""
import json
import os
import signal
import subprocess
import time

import pytest

import hostsim

SHELL = os.path.join(hostsim.HERE, "bin", "hostsim")


@pytest.fixture
def session(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    with hostsim.Session() as opened:
        yield opened


@pytest.mark.parametrize("text, value", [
    ("1 + 1", 2),
    ('"a" + 1', "a1"),
    ("0.5 * 3", 1.5),
    ("int $a[] = {1, 2}; $a", [1, 2]),
    ('string $s[] = {"x", "y"}; $s', ["x", "y"]),
    ('print "no value"', None),
])
def test_mel_gives_its_last_value_as_python_has_it(session, text, value):
    assert session.mel(text) == value


def test_a_failing_text_raises_its_error_line_and_stops_there(session):
    with pytest.raises(hostsim.HostError) as raised:
        session.mel('print "before\\n"; print $nope; print "after\\n";')
    assert str(raised.value) == "line 1, column 25: $nope is an undeclared variable."
    assert session.lines() == ["before", str(raised.value)]
    assert session.lines("error") == [str(raised.value)]
    with pytest.raises(ValueError, match="no kind of line 'errors'"):
        session.lines("errors")


def test_python_the_host_runs_prints_into_the_script_editor_not_the_program(session, capsys):
    session.mel('python("print(1)\\nprint(2, end=\\"\\")\\nprint(3)")')
    print("the program's own")
    assert session.lines("output") == ["1", "23"]
    assert capsys.readouterr().out == "the program's own\n"


def test_the_journal_holds_what_the_shells_journal_holds(session, tmp_path):
    text = "loadPlugin BreltParse_For_Maya; breltScriptsParse -type 1 -isBoolean 1;"
    session.mel(text)
    journal = tmp_path / "shell.journal"
    subprocess.run([SHELL, "--journal", str(journal), "-c", text], check=True,
                   stdout=subprocess.DEVNULL)
    with open(journal, encoding="utf-8") as file:
        written = [json.loads(line) for line in file]
    # the shell unloads what is loaded as it ends; the session has not ended yet
    assert session.journal == [entry for entry in written if entry["op"] != "sessionEnd"][
        :len(session.journal)]
    assert [entry["op"] for entry in session.journal][:3] == ["register", "register", "info"]


def test_one_session_at_a_time_and_each_starts_clean(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    with hostsim.Session() as first:
        with pytest.raises(hostsim.HostError, match="already open"):
            hostsim.Session()
        first.load_plugin("BreltParse_For_Maya")
        first.mel('global int $kept = 7; python("kept = 7"); create3DFluid 4 4 4 4 4 4;')
    assert first.closed and first.lines("info")  # still readable
    with hostsim.Session() as second:
        assert second.cmds.pluginInfo("BreltParse_For_Maya", q=True, loaded=True) == 0
        assert second.cmds.ls() == ["defaultRenderGlobals"]
        assert second.mel('whatIs "$kept"') == "Unknown"
        assert second.mel('python("\'kept\' in globals()")') == 0
        assert second.lines() == []


def test_a_plugin_path_of_its_own_and_plugins_loaded_by_their_files(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    with hostsim.Session(plugin_path=tmp_path) as host:
        with pytest.raises(hostsim.HostError, match=f"plug-in path \\({tmp_path}\\)"):
            host.load_plugin("emberPush")
        host.load_plugin(os.path.join(hostsim.PLUGIN_PATH, "emberPush.mll"))
        assert host.cmds.pluginInfo("emberPush", q=True, loaded=True) == 1
        host.unload_plugin("emberPush")
        assert host.cmds.pluginInfo("emberPush", q=True, loaded=True) == 0


def test_the_shells_session_options_apply_and_are_refused_as_it_refuses_them(tmp_path,
                                                                                monkeypatch):
    monkeypatch.chdir(tmp_path)
    with pytest.raises(ValueError, match="^--render-fail needs FRAME or FRAME:TIMES, not x$"):
        hostsim.Session(render_fail="x")
    with pytest.raises(TypeError, match="no session option --journal"):
        hostsim.Session(journal="j.json")
    assert not hostsim._hostsim.is_open()
    with hostsim.Session(virtual_time=True, render_fail=["1:1", "2:1"]) as host:
        host.load_plugin("QuorralBatch")
        host.cmds.file(rename="shot.scene")
        host.cmds.KVT(endFrame=2, logPath="shot.scene.log", errorWord="Error:", retries=1)
        retried = [line for line in host.lines("info") if "attempt 2 of 2" in line]
        # each frame failed once, seen at the first poll (every 5 s)
        assert retried == [f"KVT: frame {frame} error in log after 5.0 s; attempt 2 of 2"
                           for frame in (1, 2)]
        assert {entry["op"] for entry in host.journal} >= {"sleep"}


KILL = "import os, signal; os.kill(os.getpid(), signal.SIGINT)"


@pytest.mark.parametrize("endless_call", [
    lambda host: host.mel(f'python("{KILL}"); while (1) {{ }}'),
    lambda host: host.cmds.mel(f'python("{KILL}"); while (1) {{ }}'),
    lambda host: host.cmds.python(KILL + "\nwhile True: pass"),
], ids=["session.mel", "cmds.mel", "a command running Python"])
def test_ctrl_c_stops_what_the_host_runs_and_python_gets_its_handler_back(session, endless_call):
    # the signal comes from inside the call, so it lands while the host runs, whenever that is
    with pytest.raises(KeyboardInterrupt):
        endless_call(session)
    assert signal.getsignal(signal.SIGINT) is signal.default_int_handler
    assert session.mel("1") == 1  # the session goes on


def test_between_calls_ctrl_c_is_the_programs_own(session):
    with pytest.raises(KeyboardInterrupt):
        os.kill(os.getpid(), signal.SIGINT)
        for _ in range(1000):  # Python raises it at its next look at its signals
            sum(range(100))
    assert session.mel("1") == 1
    previous = signal.signal(signal.SIGINT, lambda *_: None)  # one of the program's own
    try:
        os.kill(os.getpid(), signal.SIGINT)
        assert session.mel("2") == 2
    finally:
        signal.signal(signal.SIGINT, previous)


def test_after_quit_the_session_refuses_mel_and_the_program_goes_on(session):
    session.mel("quit -f")
    with pytest.raises(hostsim.HostError, match="has ended"):
        session.mel("print 1")


SUITE = '''
import os
import pytest

def test_fails_with_an_error_line(host):
    host.mel("print $undeclared")

def test_sees_a_folder_of_its_own_and_a_fresh_session(host):
    assert host.lines() == [] and os.listdir(".") == []
    host.mel('python("open(\\'left.txt\\', \\'w\\').close()")')

@pytest.mark.hostsim(virtual_time=True)
def test_takes_the_markers_arguments(host):
    host.load_plugin("QuorralBatch")
    host.cmds.file(rename="s.scene")
    host.mel('KVT -endFrame 1 -logPath "s.scene.log"')
    assert any(entry["op"] == "sleep" for entry in host.journal)

@pytest.mark.hostsim(render_fail="one")
def test_a_marker_with_a_value_the_shell_refuses(host):
    pass
'''


def test_the_pytest_plugin_gives_each_test_a_session_and_shows_its_errors(pytester):
    pytester.makepyfile(test_suite=SUITE)
    result = pytester.runpytest_subprocess("-p", "hostsim.pytest_plugin", "-p", "no:cacheprovider")
    result.assert_outcomes(passed=2, failed=1, errors=1)
    result.stdout.fnmatch_lines([
        "*- hostsim error lines -*",
        "line 1, column 7: $undeclared is an undeclared variable.",
    ])
    result.stdout.fnmatch_lines(["*ValueError: --render-fail needs FRAME or FRAME:TIMES, not one"])


def test_a_plug_in_commands_error_names_the_command_as_a_built_ins_does(session):
    session.load_plugin("emberPush")
    with pytest.raises(hostsim.HostError,
                       match="^emberPush: There is no fluid node with the given name\\.$"):
        session.cmds.emberPush(fn="nothing", pn="x", ed=1.0, kt=1)
    with pytest.raises(hostsim.HostError, match="^getAttr: "):
        session.cmds.getAttr("nothing.here")
    # the script editor's line as the plug-in wrote it
    assert session.lines("error")[0] == "There is no fluid node with the given name."


WAITS_FOR_EVER = '''
import pytest

@pytest.mark.hostsim(virtual_time=True)
def test_waits_on_a_log_nobody_writes(host):
    host.load_plugin("QuorralBatch")
    host.cmds.file(rename="s.scene")
    host.mel('KVT -endFrame 1 -logPath "elsewhere.log"')
'''


@pytest.mark.parametrize("limit, said", [
    ([], "limit of 604800 s"),  # the fixture's own, a week
    (["-o", "hostsim_virtual_time_limit=3600"], "limit of 3600 s"),
])
def test_a_test_that_waits_on_what_never_comes_fails_at_the_virtual_time_limit(pytester, limit,
                                                                                 said):
    pytester.makepyfile(test_forever=WAITS_FOR_EVER)
    result = pytester.runpytest_subprocess("-p", "hostsim.pytest_plugin", "-p",
                                           "no:cacheprovider", *limit, timeout=60)
    result.assert_outcomes(failed=1)
    result.stdout.fnmatch_lines([f"*HostError: virtual time passed its {said}; the command was "
                                 "waiting on a sleep of 5 s, the last render having written "
                                 "its log to s.scene.log.*"])


def test_the_virtual_time_limit_is_a_session_option(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    with pytest.raises(ValueError, match="--virtual-time-limit needs a time above 0 seconds"):
        hostsim.Session(virtual_time=True, virtual_time_limit=0)
    with hostsim.Session(virtual_time=True, virtual_time_limit=60) as host:
        host.load_plugin("QuorralBatch")
        host.cmds.file(rename="s.scene")
        with pytest.raises(hostsim.HostError, match="^virtual time passed its limit of 60 s"):
            host.cmds.KVT(endFrame=1, logPath="elsewhere.log")
        assert host.mel("1") == 1  # the session goes on


def test_strict_flags_warn_of_a_flag_the_table_lacks_and_change_nothing_else(tmp_path,
                                                                              monkeypatch):
    monkeypatch.chdir(tmp_path)
    calls = 'create3DFluid 4 4 4 4 4 4; breltFluid -rezise 0; emberPush -bogus 3 -pn "p";'
    said = {}
    for strict in (False, True):
        with hostsim.Session(strict_flags=strict) as host:
            host.load_plugin("BreltFX_Swellkit_ForMaya2010")
            host.load_plugin("emberPush")
            for call in calls.split(";")[:-1]:
                try:
                    host.mel(call)
                except hostsim.HostError:
                    pass
            said[strict] = host.lines()
    warnings = ["breltFluid: -rezise is not one of its flags; did you mean -resize?",
                "emberPush: -bogus is not one of its flags."]
    assert [line for line in said[True] if line not in said[False]] == warnings
    assert [line for line in said[True] if line not in warnings] == said[False]


def test_a_nul_byte_in_a_path_or_a_python_text_is_refused_naming_it(tmp_path):
    script = tmp_path / "nul.mel"
    script.write_bytes(b'loadPlugin QuorralBatch; loadPlugin BreltParse_For_Maya;\n'
                       b'file -rename "shot\0.scene";\n'
                       b'KVT -ef 1 -logPath "a.log" -report "r.json\0x";\n'
                       b'python("print(1)\0print(2)");\n'
                       b'breltScriptsParse -type -1 -python "print(3)\0print(4)";\n'
                       b'print("scene: " + `file -q -sn` + "\\n");\n')
    run = subprocess.run([SHELL, str(script)], cwd=tmp_path, capture_output=True, text=True,
                         timeout=120)
    errors = [line for line in run.stdout.splitlines() if line.startswith("// Error:")]
    for expected in ("file: -rename holds a NUL byte",
                     "KVT: the value of -report holds a NUL byte",
                     "python: the Python text holds a NUL byte",
                     "breltScriptsParse: the value of -python holds a NUL byte"):
        assert any(expected in line for line in errors), (expected, errors)
    assert "scene: \n" in run.stdout + "\n" and "\n1\n" not in "\n" + run.stdout
    assert sorted(os.listdir(tmp_path)) == ["nul.mel"]  # nothing written anywhere


def test_other_threads_run_while_the_host_works_and_a_call_of_theirs_waits_its_turn(session):
    import threading

    ticks, returned = [], []
    ticking, in_call, done = threading.Event(), threading.Event(), threading.Event()

    def ticker():
        ticking.set()
        while not done.is_set():
            ticks.append(1)
            done.wait(0.002)

    def caller():
        # once the ticker has ticked twice since the main thread went into its call, which
        # holds Python's lock but where the host lets it go
        in_call.wait()
        while len(ticks) < mark + 2 and not done.is_set():
            time.sleep(0.001)
        returned.append(session.mel("global int $s; $s"))

    threads = [threading.Thread(target=ticker), threading.Thread(target=caller)]
    threads[0].start()
    ticking.wait()
    threads[1].start()
    mark = len(ticks)
    in_call.set()
    session.mel("global int $s = 0; for ($i = 0; $i < 3000000; $i++) $s = $s + 1;")
    during = len(ticks) - mark
    done.set()
    for thread in threads:
        thread.join()
    assert during >= 2  # the ticker ran while MEL did
    assert returned == [3000000]  # the other thread's call ran after the main one's
