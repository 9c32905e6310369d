// The stand-in batch renderer as a separate process, and the shell that starts it: what the
// renderer says when it cannot work, what its log holds, and that no render outlives the
// shell that started it. These run real processes, so only on POSIX systems.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#if !defined(_WIN32)
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
extern char** environ;
#endif

#include "shell_process.h"
#include "test_folder.h"

namespace {

#if !defined(_WIN32)

// The processes rendering `scene` now, found by their command lines.
std::vector<pid_t> rendersOf(const std::string& scene) {
    std::vector<pid_t> found;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ignored)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::string line;
        try {
            line = contents(entry.path() / "cmdline");
        } catch (const std::exception&) {
            continue;  // it ended while its command line was read: processes come and go
        }
        if (line.find(std::string("--batch-render") + '\0' + scene + '\0') != std::string::npos)
            found.push_back(static_cast<pid_t>(std::stoi(name)));
    }
    return found;
}

// Waits for `done`, up to a minute: a margin no busy machine misses.
template <class Done>
bool eventually(Done done) {
    for (int tries = 0; tries < 1200 && !done(); ++tries)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return done();
}

void endAll(const std::vector<pid_t>& processes) {
    for (pid_t process : processes) kill(process, SIGKILL);
}

// A scene saved by the shell, for the renderer to read.
std::string savedScene(const std::filesystem::path& folder, const std::string& name) {
    const std::string scene = (folder / name).string();
    EXPECT_EQ(
        waitFor(startShell({"-c", "file -rename \"" + scene + "\"; file -s"}, folder / "save.err")),
        0);
    return scene;
}

TEST(StandInRenderer, ALogItCannotWriteIsAnErrorAndAFailedExit) {
    const std::filesystem::path folder = freshTestFolder("renderer");
    const std::string scene = savedScene(folder, "shot.scene");
    const std::string log = (folder / "no such folder" / "render.log").string();
    const int status = waitFor(startShell(
        {"--batch-render", scene, "--render-log", log, "--render-seconds", "0"}, folder / "err"));
    EXPECT_NE(status, 0);
    EXPECT_EQ(contents(folder / "err"), "hostsim batch render: cannot write the log " + log +
                                            ": No such file or directory\n");
}

// A path holding the word a watcher waits for must not end its wait: the log never repeats it.
TEST(StandInRenderer, ItsLogNeverHoldsTheScenePath) {
    const std::filesystem::path folder = freshTestFolder("renderer");
    const std::string scene = savedScene(folder, "completed shot.scene");
    ASSERT_EQ(waitFor(startShell({"-c", "file -o \"" + scene +
                                            "\"; setAttr defaultRenderGlobals.endFrame 2; file -s"},
                                 folder / "set.err")),
              0);
    const std::string log = (folder / "render.log").string();
    EXPECT_EQ(
        waitFor(startShell({"--batch-render", scene, "--render-log", log, "--render-seconds", "0"},
                           folder / "err")),
        0);
    EXPECT_EQ(contents(log),
              "hostsim batch render: frame 1 started\n"
              "hostsim batch render: frame 1 completed\n"
              "hostsim batch render: frame 2 started\n"
              "hostsim batch render: frame 2 completed\n");
}

// The shell ends its renders when it ends, whether its input ended or it was told to stop.
TEST(StandInRenderer, NoRenderOutlivesTheShell) {
    const std::filesystem::path folder = freshTestFolder("renderer");
    const std::string scene = savedScene(folder, "long.scene");
    const std::string render = "batchRender -f \"" + scene + "\"";
    const std::vector<std::string> slow = {"--render-seconds", "60", "--render-log",
                                           (folder / "render.log").string()};

    std::vector<std::string> words = slow;
    words.insert(words.end(), {"-c", render});
    EXPECT_EQ(waitFor(startShell(words, folder / "ended.err")), 0);
    EXPECT_TRUE(rendersOf(scene).empty());
    endAll(rendersOf(scene));
    EXPECT_EQ(contents(folder / "ended.err"),
              "hostsim: ended 1 batch render still running as the shell ended\n");

    int input[2];
    ASSERT_EQ(pipe(input), 0);
    words = slow;
    words.insert(words.end(), {"-c", render, "/dev/stdin"});  // then waits on its input
    const pid_t shell = startShell(words, folder / "terminated.err", input[0]);
    close(input[0]);
    EXPECT_TRUE(eventually([&] { return !rendersOf(scene).empty(); }));
    kill(shell, SIGTERM);
    EXPECT_EQ(waitFor(shell), 128 + SIGTERM);
    close(input[1]);
    EXPECT_TRUE(eventually([&] { return rendersOf(scene).empty(); }));
    endAll(rendersOf(scene));
    EXPECT_EQ(contents(folder / "terminated.err"),
              "hostsim: ending, and the batch renders it started with it\n");
}

// KVT with the real child renderer: a frame that fails once is rendered again and completes,
// as the report tells.
TEST(StandInRenderer, KvtRetriesAFrameTheRendererFailedOnce) {
    const std::filesystem::path folder = freshTestFolder("renderer");
    const std::string scene = (folder / "shot.scene").string();
    const std::string log = (folder / "render.log").string();
    const std::string report = (folder / "report.json").string();
    const int status = waitFor(startShell(
        {"--plugin-path", BRELT_PLUGIN_DIR, "--render-seconds", "0.1", "--render-log", log,
         "--render-fail", "2:1", "-c",
         "loadPlugin QuorralBatch; file -rename \"" + scene +
             "\"; currentTime 1; KVT -ef 2 -log \"" + log +
             "\" -errorWord \"Error:\" -retries 1 -pollInterval 0.2 -report \"" + report + "\""},
        folder / "err"));
    EXPECT_EQ(status, 0) << contents(folder / "err");
    const nlohmann::json json = nlohmann::json::parse(contents(report));
    EXPECT_EQ(json.at("state"), "finished");
    ASSERT_EQ(json.at("frames").size(), 2u);
    const nlohmann::json& second = json.at("frames")[1];
    EXPECT_EQ(second.at("frame"), 2);
    EXPECT_EQ(second.at("outcome"), "completed");
    ASSERT_EQ(second.at("attempts").size(), 2u);
    EXPECT_EQ(second.at("attempts")[0].at("outcome"), "error in log");
    EXPECT_EQ(
        second.at("attempts")[0].at("logLines"),
        nlohmann::json({"LINE2: hostsim batch render: Error: frame 2 failed (a fault asked for)"}));
    EXPECT_EQ(json.at("totals").at("completed"), 2);
    EXPECT_TRUE(rendersOf(scene).empty());
}

// A render that timed out is ended before the next attempt starts: its late "completed" never
// reaches the log the next attempt watches, and a frame that never rendered is not reported
// completed.
TEST(StandInRenderer, KvtEndsARenderThatTimedOut) {
    const std::filesystem::path folder = freshTestFolder("renderer");
    const std::string scene = (folder / "shot.scene").string();
    const std::string log = (folder / "render.log").string();
    const std::string report = (folder / "report.json").string();
    const int status = waitFor(startShell(
        {"--plugin-path", BRELT_PLUGIN_DIR, "--render-seconds", "30", "--render-log", log, "-c",
         "loadPlugin QuorralBatch; file -rename \"" + scene +
             "\"; currentTime 1; KVT -ef 1 -log \"" + log +
             "\" -timeout 1 -retries 1 -pollInterval 0.2 -report \"" + report + "\""},
        folder / "err"));
    EXPECT_EQ(status, 1) << contents(folder / "err");
    const nlohmann::json frame = nlohmann::json::parse(contents(report)).at("frames")[0];
    EXPECT_EQ(frame.at("outcome"), "timed out");
    EXPECT_EQ(frame.at("attempts").size(), 2u);
    EXPECT_TRUE(rendersOf(scene).empty());
}

#else

TEST(StandInRenderer, RunsOnlyOnPosixSystems) {
    GTEST_SKIP() << "the stand-in renderer runs only on POSIX systems";
}

#endif

}  // namespace
