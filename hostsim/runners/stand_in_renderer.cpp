/*
 * Starts renders of saved scenes as separate processes, ends them, and holds the work of a render
 * itself. launchRenderer turns the settings into a command line, spawns it and notes the process
 * id in a fixed table, which the two ending functions read to signal what still runs.
 * runBatchRender loads the scene, walks through its frames, reports each step in the log and acts
 * out the faults asked for. farmTaskCommand writes a similar command as one quoted line with
 * places for scene, frame and log. On Windows launching is refused, while runBatchRender is built
 * everywhere.
 */
#include "runners/stand_in_renderer.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "scene/fluid_picture.h"
#include "scene/render_globals.h"
#include "scene/scene_file.h"
#include "text/number_text.h"

#if !defined(_WIN32)
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
// POSIX leaves this declaration to the program; launchRenderer passes it on so that the render
// gets the same environment.
extern char** environ;
#endif

namespace hostsim {

// Indexed by the number of the fault's kind, so the order must match the enumerators of
// RenderFault::Kind. Each name also becomes a flag: a hang at frame 5 gives --render-hang 5.
const char* const RenderFault::kNames[4] = {"fail", "hang", "stall", "crash"};

namespace {

// Appends one line and closes the file, so that a reader sees it at once. False (with errno
// set) when the log cannot be written.
bool logLine(const std::string& path, const std::string& line) {
    std::FILE* log = std::fopen(path.c_str(), "ab");
    if (log == nullptr) return false;
    const bool written = std::fputs((line + "\n").c_str(), log) >= 0;
    // fclose comes first so that the file is closed even after a failed write. The text may still
    // be buffered until then, so a full disk can show up only here.
    return std::fclose(log) == 0 && written;
}

}  // namespace

// Both the launching side and the render take the log's path from here, so they agree on it: with
// no path set, shot.scene logs to shot.scene.log.
std::string renderLogPath(const RenderSettings& settings, const std::string& sceneFile) {
    return settings.logPath.empty() ? sceneFile + ".log" : settings.logPath;
}

std::string farmTaskCommand(const RenderSettings& settings) {
    std::vector<std::string> words = {settings.executable,
                                      "--batch-render",
                                      "{scene}",
                                      "--render-frame",
                                      "{frame}",
                                      "--render-log",
                                      "{log}",
                                      "--render-seconds",
                                      formatNumber(settings.secondsPerFrame)};
    // Each fault carries its frame number, so the whole list can go into every task:
    // runBatchRender acts on a fault only when it reaches that frame.
    for (const RenderFault& fault : settings.faults) {
        words.push_back(std::string("--render-") +
                        RenderFault::kNames[static_cast<int>(fault.kind)]);
        words.push_back(std::to_string(fault.frame));
    }
    std::string line;
    for (const std::string& word : words) {
        if (!line.empty()) line += ' ';
        line += '\'';
        // A shell takes everything between single quotes literally except the quote itself, so
        // that one closes the quotes, adds an escaped quote and opens them again: it's becomes
        // 'it'\''s'.
        for (const char c : word) line += c == '\'' ? std::string("'\\''") : std::string(1, c);
        line += '\'';
    }
    return line;
}

#if defined(_WIN32)

bool launchRenderer(const RenderSettings&, const std::string&, std::string& error) {
    error = "the stand-in renderer runs only on POSIX systems";
    return false;
}

int endRunningRenderers() {
    return 0;
}

int endRunningRenderersAtOnce() {
    return 0;
}

#else

namespace {

// The renders this process started and has not seen end, by process id (0: a free slot).
// Plain signal-safe integers, so that a signal handler can end them too.
constexpr int kMaxRenders = 64;
volatile std::sig_atomic_t runningRenders[kMaxRenders] = {};

// Collects the renders that have finished, so that none is left as a zombie for long.
void collectFinishedRenders() {
    for (volatile std::sig_atomic_t& slot : runningRenders) {
        int status = 0;
        // waitpid gives 0 while the render still runs, its id once it has ended, and -1 when there
        // is no such child; the last two free the slot. A collected id must not stay in the table,
        // because the system may give it to another process that would then be signalled.
        if (slot != 0 && waitpid(static_cast<pid_t>(slot), &status, WNOHANG) != 0) slot = 0;
    }
}

}  // namespace

// Returns only after each signalled render is gone and collected. Renders that had finished
// earlier are cleared first, so they do not count.
int endRunningRenderers() {
    collectFinishedRenders();
    int ended = 0;
    for (volatile std::sig_atomic_t& slot : runningRenders) {
        if (slot == 0) continue;
        const pid_t child = static_cast<pid_t>(slot);
        kill(child, SIGTERM);
        int status = 0;
        waitpid(child, &status, 0);
        slot = 0;
        ++ended;
    }
    return ended;
}

// Only sends the signal, without waiting, allocating or changing the table, which keeps it usable
// in a signal handler. The count can include a render that has finished but has not been collected
// yet.
int endRunningRenderersAtOnce() {
    int signalled = 0;
    for (const volatile std::sig_atomic_t& slot : runningRenders)
        if (slot != 0 && kill(static_cast<pid_t>(slot), SIGTERM) == 0) ++signalled;
    return signalled;
}

bool launchRenderer(const RenderSettings& settings, const std::string& sceneFile,
                    std::string& error) {
    // Frees the slots of finished renders first, so that they do not count towards the limit.
    collectFinishedRenders();
    volatile std::sig_atomic_t* slot = nullptr;
    for (volatile std::sig_atomic_t& candidate : runningRenders)
        if (slot == nullptr && candidate == 0) slot = &candidate;
    if (slot == nullptr) {
        error = "already " + std::to_string(kMaxRenders) + " renders are running";
        return false;
    }
    if (settings.executable.empty()) {
        error = "no stand-in renderer is configured in this host";
        return false;
    }
    const std::string seconds = formatNumber(settings.secondsPerFrame);
    const std::string log = renderLogPath(settings, sceneFile);
    std::vector<std::string> words = {
        settings.executable, "--batch-render", sceneFile, "--render-log", log,
        "--render-seconds",  seconds};
    for (const RenderFault& fault : settings.faults) {
        words.push_back(std::string("--render-") +
                        RenderFault::kNames[static_cast<int>(fault.kind)]);
        words.push_back(std::to_string(fault.frame));
    }
    // These pointers lead into the strings of words, so words must not change or go away before
    // the spawn. The list has to end with a null pointer.
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // the render's own output is its log; the shell's output stays the shell's
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // Standard error is not redirected, so the messages runBatchRender prints there still reach
    // the shell's.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    // A signal that ends the shell while the render starts must find it in the table: the
    // ending signals wait until it is there (the render itself starts with them open).
    sigset_t ending, previous;
    sigemptyset(&ending);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&ending, signal);
    pthread_sigmask(SIG_BLOCK, &ending, &previous);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // A spawned process inherits the caller's signal mask, which blocks the ending signals at this
    // moment. With that mask the SIGTERM from endRunningRenderers would stay pending and its wait
    // would not end.
    posix_spawnattr_setsigmask(&attributes, &previous);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    pid_t child = 0;
    // The executable is taken as a path and not searched for in PATH. A failure comes back as the
    // error number itself, not through errno.
    const int failed = posix_spawn(&child, settings.executable.c_str(), &actions, &attributes,
                                   argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (failed == 0) *slot = static_cast<std::sig_atomic_t>(child);
    // A signal held back since the block can arrive right here, so the slot must be filled before
    // this line.
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (failed != 0) {
        error = "cannot start " + settings.executable + ": " + std::to_string(failed);
        return false;
    }
    return true;
}

#endif

// The log's lines never hold the scene's path (nor anything derived from it): a path holding
// the word a watcher waits for would end its wait early. The details go to standard error.
int runBatchRender(const RenderSettings& settings, const FluidLimits& limits,
                   const std::string& sceneFile) {
    const std::string log = renderLogPath(settings, sceneFile);
    std::string error;
    auto fail = [](const std::string& why) {
        std::fprintf(stderr, "hostsim batch render: %s\n", why.c_str());
        return 1;
    };
    // On failure the reason is left in the shared error variable, which is why callers answer with
    // fail(error).
    auto write = [&](const std::string& line) {
        if (logLine(log, "hostsim batch render: " + line)) return true;
        error = "cannot write the log " + log + ": " + std::strerror(errno);
        return false;
    };
    Scene scene;
    SceneSettings sceneSettings;
    if (!loadScene(scene, sceneSettings, sceneFile, limits, error)) {
        // A failing write overwrites error, so the reason for the failed load is copied first.
        const std::string reason = error;
        if (!write("cannot read the scene file")) return fail(error);
        return fail("cannot read the scene: " + reason);
    }
    // With oneFrame both ends are the same frame and the loop runs once. A range that ends before
    // it starts, such as 5 to 3, renders nothing and gives status 0.
    const int first =
        settings.oneFrame ? settings.frame : renderGlobalsFrame(scene, "startFrame", 1);
    const int last = settings.oneFrame ? settings.frame : renderGlobalsFrame(scene, "endFrame", 10);
    // the first fluid that holds some density, else the first: an empty one draws black
    bool fluidHolds = false;
    const FluidData* fluid = nullptr;
    for (unsigned int id : scene.nodesOfType("fluidShape")) {
        const FluidData* candidate = scene.find(id)->fluid.get();
        if (candidate == nullptr) continue;
        const bool holds = std::any_of(candidate->voxels.begin(), candidate->voxels.end(),
                                       [](const Voxel& voxel) { return voxel.density > 0; });
        // With an empty fluid followed by two that hold density, the first is taken provisionally,
        // the second replaces it, and the third is passed over because fluidHolds is already set.
        if (fluid == nullptr || (holds && !fluidHolds)) {
            fluid = candidate;
            fluidHolds = holds;
        }
    }
    // The counter is wider than int so that stepping past a last frame equal to the largest int
    // does not overflow.
    for (long long frame = first; frame <= last; ++frame) {
        const std::string name = std::to_string(frame);
        if (!write("frame " + name + " started")) return fail(error);
        const RenderFault* fault = nullptr;
        // The search goes on after a match, so the last fault listed for a frame wins.
        for (const RenderFault& candidate : settings.faults)
            if (candidate.frame == frame) fault = &candidate;
        if (fault != nullptr) {
            switch (fault->kind) {
                case RenderFault::Kind::fail:
                    if (!write("Error: frame " + name + " failed (a fault asked for)"))
                        return fail(error);
                    return 1;
                // Differs from a hang only by this progress line; after it the render stops moving
                // in the same way.
                case RenderFault::Kind::stall:
                    if (!write("frame " + name + " is 40 percent done")) return fail(error);
                    [[fallthrough]];
                case RenderFault::Kind::hang:
                    // Inside the host's own process an endless sleep would block the caller, so
                    // the render returns instead, with the frame logged as started and never as
                    // completed.
                    while (!settings.inProcess)  // until it is ended from outside
                        std::this_thread::sleep_for(std::chrono::hours(1));
                    return 0;
                case RenderFault::Kind::crash:
                    // _Exit would end the whole host when running in process, so there the same
                    // number is returned. Either way the log stops after the started line.
                    if (settings.inProcess) return 3;
                    std::_Exit(3);
            }
        }
        if (!settings.inProcess)
            std::this_thread::sleep_for(std::chrono::duration<double>(settings.secondsPerFrame));
        // The picture, for instance shot.scene.3.png, is written before the completed line, so
        // whoever waits for that line finds the file in place. A failed picture is only noted: the
        // frame still completes and the status stays 0.
        if (fluid != nullptr) {
            const std::string picture = sceneFile + "." + name + ".png";
            FluidPicture drawn;
            drawn.label = name;  // each picture shows its frame number
            if (!writeFluidPicture(*fluid, drawn, picture, error)) {
                std::fprintf(stderr, "hostsim batch render: no picture: %s\n", error.c_str());
                if (!write("frame " + name + " has no picture")) return fail(error);
            }
        }
        if (!write("frame " + name + " completed")) return fail(error);
    }
    return 0;
}

}  // namespace hostsim
