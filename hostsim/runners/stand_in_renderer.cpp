#include "runners/stand_in_renderer.h"

#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "scene/fluid_picture.h"
#include "scene/render_globals.h"
#include "scene/scene_file.h"
#include "text/number_text.h"

#if !defined(_WIN32)
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
extern char** environ;
#endif

namespace hostsim {
namespace {

// Appends one line and closes the file, so that a reader sees it at once.
void logLine(const std::string& path, const std::string& line) {
    if (std::FILE* log = std::fopen(path.c_str(), "ab")) {
        std::fputs((line + "\n").c_str(), log);
        std::fclose(log);
    }
}

}  // namespace

std::string renderLogPath(const RenderSettings& settings, const std::string& sceneFile) {
    return settings.logPath.empty() ? sceneFile + ".log" : settings.logPath;
}

#if defined(_WIN32)

bool launchRenderer(const RenderSettings&, const std::string&, std::string& error) {
    error = "the stand-in renderer runs only on POSIX systems";
    return false;
}

#else

bool launchRenderer(const RenderSettings& settings, const std::string& sceneFile,
                    std::string& error) {
    // Finished renders are collected here, so that none is left as a zombie for long.
    static std::vector<pid_t> running;
    for (auto it = running.begin(); it != running.end();) {
        int status = 0;
        it = waitpid(*it, &status, WNOHANG) != 0 ? running.erase(it) : it + 1;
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
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // the render's own output is its log; the shell's output stays the shell's
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    const int failed =
        posix_spawn(&child, settings.executable.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) {
        error = "cannot start " + settings.executable + ": " + std::to_string(failed);
        return false;
    }
    running.push_back(child);
    return true;
}

#endif

int runBatchRender(const RenderSettings& settings, const FluidLimits& limits,
                   const std::string& sceneFile) {
    const std::string log = renderLogPath(settings, sceneFile);
    Scene scene;
    SceneSettings sceneSettings;
    std::string error;
    if (!loadScene(scene, sceneSettings, sceneFile, limits, error)) {
        logLine(log, "hostsim batch render: cannot read the scene: " + error);
        return 1;
    }
    const int first = renderGlobalsFrame(scene, "startFrame", 1);
    const int last = renderGlobalsFrame(scene, "endFrame", 10);
    const FluidData* fluid = nullptr;
    for (unsigned int id : scene.nodesOfType("fluidShape"))
        if (fluid == nullptr) fluid = scene.find(id)->fluid.get();
    for (long long frame = first; frame <= last; ++frame) {
        const std::string name = std::to_string(frame);
        logLine(log, "hostsim batch render of " + sceneFile + ": frame " + name + " started");
        std::this_thread::sleep_for(std::chrono::duration<double>(settings.secondsPerFrame));
        if (fluid != nullptr) {
            const std::string picture = sceneFile + "." + name + ".png";
            if (!writeFluidPicture(*fluid, FluidPicture(), picture, error))
                logLine(log, "hostsim batch render: no picture: " + error);
        }
        logLine(log, "hostsim batch render of " + sceneFile + ": frame " + name + " completed");
    }
    return 0;
}

}  // namespace hostsim
