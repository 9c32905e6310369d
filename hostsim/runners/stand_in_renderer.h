// The stand-in batch renderer: a child process that renders each frame of a saved scene's
// render range, writing its progress to a render log.
#ifndef HOSTSIM_STAND_IN_RENDERER_H
#define HOSTSIM_STAND_IN_RENDERER_H

#include <string>
#include <vector>

#include "scene/fluid_limits.h"

namespace hostsim {

// A fault the renderer plays on one frame, for tests and demos: fail (an error line, then it
// stops), hang (nothing more after the frame's start), stall (part of the frame's log, then
// nothing), crash (it ends without finishing the log).
struct RenderFault {
    enum class Kind { fail, hang, stall, crash };
    Kind kind = Kind::fail;
    int frame = 0;
    int times = 0;  // how many renders of the frame it spoils; 0: every one

    static const char* const kNames[4];  // "fail", "hang", "stall", "crash", by kind
};

// Where the renderer writes its log, how long a frame takes, the program that renders, and
// the faults it plays.
struct RenderSettings {
    std::string logPath;  // empty: the scene file's path with ".log" added
    double secondsPerFrame = 1.0;
    std::string executable;  // the program that renders (the shell itself); empty: none
    std::vector<RenderFault> faults;
    // Render inside the host's own process at once, without sleeping (virtual time): a hang
    // or a stall then only stops writing.
    bool inProcess = false;
    // Render this one frame, whatever the scene's render range says (a farm task's way).
    bool oneFrame = false;
    int frame = 0;
};

// Starts `settings.executable --batch-render SCENE ...` and returns at once.
bool launchRenderer(const RenderSettings& settings, const std::string& sceneFile,
                    std::string& error);

// Ends (SIGTERM) and collects every render this process started that still runs; returns
// how many there were. A host ends its renders when it ends, so that none goes on alone.
int endRunningRenderers();
// The same from a signal handler: only the signals, nothing waited for; returns how many.
int endRunningRenderersAtOnce();

// The renderer's own work, in the child: for each frame of the scene's render range, a line
// "frame N started", the frame's time, a picture of the scene's first fluid that holds
// density (else its first fluid), labelled with the frame's number (SCENE.N.png), and a line
// "frame N completed". Returns the process's exit status.
// A fluid beyond `limits` is not read.
int runBatchRender(const RenderSettings& settings, const FluidLimits& limits,
                   const std::string& sceneFile);

// The command line a farm task runs to render one frame with this renderer and its faults,
// each word quoted for the task's reading: "'EXE' '--batch-render' '{scene}' '--render-frame'
// '{frame}' '--render-log' '{log}' ...".
std::string farmTaskCommand(const RenderSettings& settings);

// Where the log of a render of `sceneFile` goes.
std::string renderLogPath(const RenderSettings& settings, const std::string& sceneFile);

}  // namespace hostsim

#endif
