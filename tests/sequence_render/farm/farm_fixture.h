// The farm tests' fixture: KVT -farm slurm on a real single-node Slurm cluster of this
// build's own (started by the CTest fixture), in real time, each frame rendered by the
// stand-in renderer as a task of a job array; and stand-ins for the scheduler's commands.
#ifndef BRELT_TESTS_SEQUENCE_RENDER_FARM_FIXTURE_H
#define BRELT_TESTS_SEQUENCE_RENDER_FARM_FIXTURE_H

#include <gtest/gtest.h>

#include <signal.h>
#include <time.h>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <thread>

#include "host_test.h"
#include "os_services.h"
#include "runners/stand_in_renderer.h"
#include "test_folder.h"

#include <utility>
#include <vector>

namespace kvt_farm_test {

namespace fs = std::filesystem;

inline std::string readFile(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream content;
    content << file.rdbuf();
    return content.str();
}

// The scheduler's view of a job's tasks once they have all ended (KVT may return while a task
// whose log reported completion is still exiting): "INDEX STATE" lines, in index order.
inline std::string tasksOf(const std::string& job) {
    frame::ProgramRun squeue;
    for (int wait = 0; wait < 100; ++wait) {
        squeue = frame::os().runProgram(
            {"squeue", "--noheader", "--array", "--states=all", "--jobs=" + job, "--format=%K %T"},
            "");
        if (squeue.output.find("RUNNING") == std::string::npos &&
            squeue.output.find("COMPLETING") == std::string::npos &&
            squeue.output.find("PENDING") == std::string::npos)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    std::vector<std::string> lines;
    std::istringstream output(squeue.output);
    for (std::string line; std::getline(output, line);) lines.push_back(line + "\n");
    std::sort(lines.begin(), lines.end());
    std::string sorted;
    for (const std::string& line : lines) sorted += line;
    return sorted;
}

// Every task of the cluster that is still queued or running, by its id a line: not its state,
// which may move on from pending to running between two looks.
inline std::string activeTasks() {
    return frame::os()
        .runProgram({"squeue", "--noheader", "--array", "--states=pending,running,completing",
                     "--format=%i"},
                    "")
        .output;
}

// An executable script of the test's own, in its folder.
inline void writeScript(const fs::path& path, const std::string& body) {
    std::ofstream(path.string()) << "#!/bin/sh\n" << body;
    fs::permissions(path, fs::perms::owner_all, fs::perm_options::add);
}

class KvtFarm : public HostTest {
  protected:
    KvtFarm() {
        setenv("SLURM_CONF", BRELT_SLURM_CONF, 1);
        setenv("BRELT_KVT_FOLLOW", BRELT_FOLLOW, 1);
        folder_ = testTempFolder() /
                  ("kvt_farm_" +
                   std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        scene_ = (folder_ / "shot.scene").string();
        logs_ = (folder_ / "render.{frame}.log").string();
        report_ = (folder_ / "report.json").string();
        renderer_.executable = BRELT_SHELL;
        renderer_.secondsPerFrame = 1;
        EXPECT_TRUE(run("loadPlugin QuorralBatch"));
    }
    ~KvtFarm() override {
        unsetenv("BRELT_KVT_TASK_COMMAND");
        unsetenv("BRELT_KVT_FARM_LIMITS");
    }

    // The farm's waiting limits for what KVT and its followers start from now on (the
    // defaults again with ""): a test that waits a limit out by design waits seconds.
    static void limits(const char* setting) { setenv("BRELT_KVT_FARM_LIMITS", setting, 1); }

    // Runs KVT with the renderer's command line as the environment gives it, on the scene
    // named `scene` (a MEL string literal's contents).
    bool kvt(const std::string& flags, const std::string& sceneLiteral = "") {
        setenv("BRELT_KVT_TASK_COMMAND", hostsim::farmTaskCommand(renderer_).c_str(), 1);
        const std::string scene = sceneLiteral.empty() ? scene_ : sceneLiteral;
        EXPECT_TRUE(run("file -rename \"" + scene + "\""));
        clear();
        return run("KVT -farm slurm -log \"" + logs_ + "\" -pi 0.2 -report \"" + report_ + "\" " +
                   flags);
    }
    std::vector<std::string> lines(const char* op) {
        std::vector<std::string> texts;
        for (const nlohmann::json& entry : journalEntries(op)) texts.push_back(entry.at("text"));
        return texts;
    }
    nlohmann::json report() { return nlohmann::json::parse(readFile(report_)); }
    fs::path log(int frame) { return folder_ / ("render." + std::to_string(frame) + ".log"); }
    // The array id of a frame's last attempt, from the report ("57" of "57_3").
    std::string jobOf(const nlohmann::json& frame) {
        const std::string task = frame.at("attempts").back().at("job");
        return task.substr(0, task.find('_'));
    }
    void addFault(hostsim::RenderFault::Kind kind, int frame) {
        renderer_.faults.push_back({kind, frame, 0});
    }

    // Runs `call` and presses Ctrl-C once the script editor has shown every one of `texts`
    // (or after two minutes, so that a line that never comes fails the test instead of
    // hanging it): the test acts on what the call said, however long it took to say it.
    bool runUntilShown(const std::function<bool()>& call, const std::vector<std::string>& texts) {
        const fs::path echo = folder_ / "echo.txt";
        std::FILE* echoFile = std::fopen(echo.string().c_str(), "wb");
        EXPECT_NE(echoFile, nullptr);
        session().editor().setEcho(echoFile);
        std::thread user([&] {
            const auto allShown = [&] {
                const std::string shown = readFile(echo);
                return std::all_of(texts.begin(), texts.end(), [&](const std::string& text) {
                    return shown.find(text) != std::string::npos;
                });
            };
            for (int look = 0; look < 1200 && !allShown(); ++look)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            session().requestInterrupt();
        });
        const bool ok = call();
        user.join();
        session().editor().setEcho(nullptr);
        if (echoFile != nullptr) std::fclose(echoFile);
        return ok;
    }

    // The report of a detached sequence once its follower has ended it (or after two
    // minutes), the follower gone.
    nlohmann::json endOfDetached() {
        nlohmann::json json;
        for (int wait = 0; wait < 1200; ++wait) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            json = report();
            if (json.at("state") != "running" && !followerRuns(json)) break;
        }
        return json;
    }
    // The report once `holds` is true of it, looked at every tenth of a second (or the last
    // look, after `seconds`).
    nlohmann::json reportOnce(const std::function<bool(const nlohmann::json&)>& holds,
                              int seconds) {
        nlohmann::json json = report();
        for (int look = 0; look < seconds * 10 && !holds(json); ++look) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            json = report();
        }
        return json;
    }
    // The report of the detached sequence once it names its follower (or after ten seconds).
    nlohmann::json namingItsFollower() {
        return reportOnce(
            [](const nlohmann::json& json) { return !json.at("follower").at("pid").is_null(); },
            10);
    }
    // Kills the follower of the detached sequence outright, once the report names it, and
    // waits until it is gone; false when no follower was named within ten seconds.
    bool killFollower() {
        const nlohmann::json running = namingItsFollower();
        if (running.at("follower").at("pid").is_null()) return false;
        kill(static_cast<pid_t>(running.at("follower").at("pid").get<long long>()), SIGKILL);
        for (int wait = 0; wait < 100 && followerRuns(running); ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return true;
    }
    static bool followerRuns(const nlohmann::json& json) {
        const nlohmann::json& pid = json.at("follower").at("pid");
        return !pid.is_null() && fs::exists("/proc/" + std::to_string(pid.get<long long>())) &&
               readFile("/proc/" + std::to_string(pid.get<long long>()) + "/cmdline")
                       .find("kvt_follow") != std::string::npos;
    }

    // Runs `during` with PATH as `path`, and puts it back.
    static void withPath(const std::string& path, const std::function<void()>& during) {
        const char* was = std::getenv("PATH");
        const std::string saved = was != nullptr ? was : "";
        setenv("PATH", path.c_str(), 1);
        during();
        setenv("PATH", saved.c_str(), 1);
    }
    // Runs `during` with stand-ins for scheduler commands first on PATH: for each (name,
    // body) an executable script of the test's folder; what `during` starts (a follower
    // too) keeps them.
    void withFakeCommands(const std::vector<std::pair<std::string, std::string>>& commands,
                          const std::function<void()>& during) {
        const fs::path bin = folder_ / "bin";
        fs::create_directories(bin);
        for (const auto& [name, body] : commands) writeScript(bin / name, body);
        const char* path = std::getenv("PATH");
        withPath(bin.string() + ":" + (path != nullptr ? path : ""), during);
    }
    // Where the scheduler's own `command` is, for a stand-in that hands over to it.
    static std::string realCommand(const std::string& command) {
        const std::string found =
            frame::os().runProgram({"sh", "-c", "command -v " + command}, "").output;
        EXPECT_FALSE(found.empty()) << command;
        return found.substr(0, found.find('\n'));
    }

    hostsim::RenderSettings renderer_;
    fs::path folder_;
    std::string scene_, logs_, report_;
};

}  // namespace kvt_farm_test

#endif
