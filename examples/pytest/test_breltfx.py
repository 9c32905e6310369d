"""A technical director's checks of the BreltFX plug-ins, run by pytest with the hostsim
package: each test gets a fresh session of the stand-in host (the fixture `host`), opened in a
temporary folder of its own, and a failing test shows the session's error lines.

    pytest examples/pytest                   (hostsim installed from its wheel)
    PYTHONPATH=build/python pytest -p hostsim.pytest_plugin examples/pytest
"""
import json

import pytest

import hostsim


def test_the_script_runner_publishes_a_yes_no_value(host):
    host.load_plugin("BreltParse_For_Maya")
    host.mel("breltScriptsParse -type 1 -isBoolean 1")
    assert host.mel("$isBoolean") == 1
    host.cmds.breltScriptsParse(type=-1, python="print('handed over')")
    assert host.lines("output")[-1] == "handed over"


def test_the_fluid_resize_tool_grows_a_fluid(host):
    host.load_plugin("BreltFX_Swellkit_ForMaya2010")
    fluid = host.mel("create3DFluid 10 10 10 10 10 10")
    host.cmds.breltFluid(name=fluid, resize=0, resx=2, resy=2, resz=2)
    assert [host.cmds.getAttr(f"{fluid}.resolution{axis}") for axis in "WHD"] == [12, 12, 12]


def test_an_emission_fills_the_voxel_of_each_particle_and_no_other(host):
    host.load_plugin("emberPush")
    # 40 x 40 x 10 voxels over 20 x 20 x 5 units, centred on the origin: half a unit a voxel
    fluid = host.mel("create3DFluid 40 40 10 20 20 5")
    particles = [(0, 0, 0), (3.2, 1.4, -0.3)]
    host.mel("particle -n sparks " + " ".join(f"-p {x} {y} {z}" for x, y, z in particles))
    host.cmds.emberPush(fn=fluid, pn="particleShape1", ed=1, eh=2, ef=0.5, kt=1)
    expected = {(int((x + 10) / 0.5), int((y + 10) / 0.5), int((z + 2.5) / 0.5))
                for x, y, z in particles}
    assert expected == {(20, 20, 5), (26, 22, 4)}
    for x in range(40):
        for y in range(40):
            for z in range(10):
                density = host.cmds.getFluidAttr(fluid, at="density", xi=x, yi=y, zi=z)
                heat = host.cmds.getFluidAttr(fluid, at="temperature", xi=x, yi=y, zi=z)
                emitted = (x, y, z) in expected
                assert (density, heat) == ((1.0, 2.0) if emitted else (0.0, 0.0)), (x, y, z)


@pytest.mark.hostsim(virtual_time=True, render_fail="2:1")
def test_a_sequence_renders_again_the_frame_its_log_failed(host):
    host.load_plugin("QuorralBatch")
    host.cmds.file(rename="shot.scene")
    host.mel('KVT -endFrame 3 -logPath "shot.scene.log" -errorWord "Error:" -retries 1 '
             '-report "report.json"')
    with open("report.json", encoding="utf-8") as file:
        report = json.load(file)
    assert report["totals"]["completed"] == 3
    attempts = {frame["frame"]: [a["outcome"] for a in frame["attempts"]]
                for frame in report["frames"]}
    assert attempts == {1: ["completed"], 2: ["error in log", "completed"], 3: ["completed"]}
    # under virtual time the waits only advance the session's clock, and are journalled
    assert any(entry["op"] == "sleep" for entry in host.journal)


def test_a_failing_command_raises_with_its_error_line(host):
    with pytest.raises(hostsim.HostError, match="no plug-in"):
        host.load_plugin("noSuchPlugin")
