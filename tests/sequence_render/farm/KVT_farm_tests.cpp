// KVT -farm slurm on a real single-node Slurm cluster of this build's own (started by the
// CTest fixture), in real time, each frame rendered by the stand-in renderer as a task of a
// job array.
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

namespace {

namespace fs = std::filesystem;

std::string readFile(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream content;
    content << file.rdbuf();
    return content.str();
}

// The scheduler's view of a job's tasks once they have all ended (KVT may return while a task
// whose log reported completion is still exiting): "INDEX STATE" lines, in index order.
std::string tasksOf(const std::string& job) {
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
std::string activeTasks() {
    return frame::os()
        .runProgram({"squeue", "--noheader", "--array", "--states=pending,running,completing",
                     "--format=%i"},
                    "")
        .output;
}

// An executable script of the test's own, in its folder.
void writeScript(const fs::path& path, const std::string& body) {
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
    // Kills the follower of the detached sequence outright, once the report names it, and
    // waits until it is gone; false when no follower was named within ten seconds.
    bool killFollower() {
        nlohmann::json running = report();
        for (int wait = 0; wait < 100 && running.at("follower").at("pid").is_null(); ++wait) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            running = report();
        }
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

    hostsim::RenderSettings renderer_;
    fs::path folder_;
    std::string scene_, logs_, report_;
};

// A frame list with a step is one array of exactly its frames, each task's index its frame's
// distance from the first; no other frame is rendered or has a log.
TEST_F(KvtFarm, AFrameListWithAStepRendersExactlyItsFrames) {
    EXPECT_TRUE(kvt("-frames \"2-8x3,10\""));
    const nlohmann::json json = report();
    EXPECT_EQ(json.at("state"), "finished");
    EXPECT_EQ(json.at("listed"), nlohmann::json::parse("[2, 5, 8, 10]"));
    ASSERT_EQ(json.at("frames").size(), 4u);
    const int listed[] = {2, 5, 8, 10};
    for (int n = 0; n < 4; ++n) {
        const nlohmann::json& frame = json.at("frames")[n];
        EXPECT_EQ(frame.at("frame"), listed[n]);
        EXPECT_EQ(frame.at("outcome"), "completed");
        EXPECT_EQ(frame.at("attempts")[0].at("job"),
                  jobOf(json.at("frames")[0]) + "_" + std::to_string(listed[n] - 2));
    }
    for (int frame = 1; frame <= 11; ++frame)
        EXPECT_EQ(fs::exists(log(frame)), frame == 2 || frame == 5 || frame == 8 || frame == 10)
            << frame;
    clear();
    EXPECT_TRUE(run("currentTime -q"));
    EXPECT_EQ(transcript(), "// Result: 11\n");
}

// A frame's time runs from when it began to render (as Slurm says of its task's start, or
// when the frame before it in its task completed), not from the poll that first saw it: no
// frame shows less time than its render took. A frame's end, and the start of the next in its
// task, are its log's last change: a file time, which the kernel takes from its coarse clock,
// up to a tick behind; the report rounds each moment to the millisecond.
TEST_F(KvtFarm, AFramesTimeCountsFromItsRendersStartNotFromThePollThatSawIt) {
    renderer_.secondsPerFrame = 1;
    EXPECT_TRUE(kvt("-sf 1 -ef 6 -framesPerTask 3"));
    const nlohmann::json json = report();
    ASSERT_EQ(json.at("frames").size(), 6u);
    timespec tick{};
    ASSERT_EQ(clock_getres(CLOCK_REALTIME_COARSE, &tick), 0);
    const double shortest =
        1.0 - static_cast<double>(tick.tv_sec) - static_cast<double>(tick.tv_nsec) / 1e9 - 0.001;
    for (const nlohmann::json& frame : json.at("frames"))
        EXPECT_GE(frame.at("seconds").get<double>(), shortest) << frame;  // a poll is 0.2 s
}

// -framesPerTask 4: eight frames are two tasks, each rendering its four one after another,
// and every frame is still watched and reported on its own.
TEST_F(KvtFarm, ChunksOfFourSubmitAQuarterOfTheTasksAndReportEachFrame) {
    EXPECT_TRUE(kvt("-sf 1 -ef 8 -framesPerTask 4"));
    const nlohmann::json json = report();
    EXPECT_EQ(json.at("state"), "finished");
    EXPECT_EQ(json.at("settings").at("farm").at("framesPerTask"), 4);
    ASSERT_EQ(json.at("frames").size(), 8u);
    const std::string job = jobOf(json.at("frames")[0]);
    for (int n = 0; n < 8; ++n) {
        const nlohmann::json& frame = json.at("frames")[n];
        EXPECT_EQ(frame.at("outcome"), "completed");
        EXPECT_EQ(frame.at("attempts")[0].at("job"), job + "_" + std::to_string(n / 4));
        EXPECT_NE(readFile(log(n + 1)).find("frame " + std::to_string(n + 1) + " completed"),
                  std::string::npos);
    }
    EXPECT_EQ(tasksOf(job), "0 COMPLETED\n1 COMPLETED\n");
}

// A frame that fails inside a task is retried alone; the frames its task had not reached go
// again on their own, their attempts still to come.
TEST_F(KvtFarm, AFailureInsideATaskRetriesOnlyThatFrame) {
    addFault(hostsim::RenderFault::Kind::fail, 3);
    EXPECT_FALSE(kvt("-sf 1 -ef 4 -framesPerTask 2 -retries 1 -onFailure continue"));
    const nlohmann::json frames = report().at("frames");
    ASSERT_EQ(frames.size(), 4u);
    const std::string first = jobOf(frames[0]);
    EXPECT_EQ(frames[1].at("attempts")[0].at("job"), first + "_0");
    EXPECT_EQ(frames[2].at("outcome"), "task ended");
    ASSERT_EQ(frames[2].at("attempts").size(), 2u);
    EXPECT_EQ(frames[2].at("attempts")[0].at("job"), first + "_1");
    EXPECT_NE(jobOf(frames[2]), first);  // the retry, alone
    EXPECT_EQ(frames[3].at("outcome"), "completed");
    ASSERT_EQ(frames[3].at("attempts").size(), 1u);
    EXPECT_NE(jobOf(frames[3]), first);
    const std::vector<std::string> info = lines("info");
    EXPECT_NE(std::find(info.begin(), info.end(),
                        "KVT: frame 4 goes to the farm again on its own: its task ended before "
                        "reaching it."),
              info.end());
}

// A detached sequence goes on after the shell that submitted it has ended: its follower
// renders it to its end and finishes the report, the page saying who followed it.
TEST_F(KvtFarm, ADetachedSequenceFinishesAfterTheHostThatSubmittedItHasExited) {
    const std::string page = (folder_ / "page.html").string();
    const frame::ProgramRun shell = frame::os().runProgram(
        {BRELT_SHELL, "-c",
         "loadPlugin QuorralBatch; file -rename \"" + scene_ + "\"; KVT -farm slurm -log \"" +
             logs_ + "\" -pi 0.2 -sf 1 -ef 4 -report \"" + report_ + "\" -reportPage \"" + page +
             "\" -detach true"},
        "");
    EXPECT_EQ(shell.exitCode, 0) << shell.output << shell.errors;
    EXPECT_NE(shell.output.find("frames 1-4 submitted to Slurm as job "), std::string::npos)
        << shell.output;
    EXPECT_NE(shell.output.find("// Result: KVT: submitted to Slurm as job "), std::string::npos)
        << shell.output;
    const nlohmann::json json = endOfDetached();
    EXPECT_EQ(json.at("state"), "finished");
    ASSERT_EQ(json.at("frames").size(), 4u);
    for (const nlohmann::json& frame : json.at("frames"))
        EXPECT_EQ(frame.at("outcome"), "completed") << frame;
    EXPECT_GT(json.at("follower").at("pid"), 0);
    const std::string followerLog = readFile(report_ + ".follower.log");
    EXPECT_NE(followerLog.find("KVT: 4 frames completed"), std::string::npos) << followerLog;
    EXPECT_NE(readFile(page).find("Finished"), std::string::npos);
    EXPECT_EQ(activeTasks(), "");
}

// While no host is attached, the follower keeps the guards: a hung frame is timed out, its
// task cancelled, and the frame submitted again, as often as -retries says. (A frame's time
// limit counts from Slurm's start of its task, a whole second, so up to a second early: the
// limit leaves the frames that complete that second and three for starting on a busy machine.)
TEST_F(KvtFarm, AHungFrameIsTimedOutAndRetriedWhileNoHostIsAttached) {
    addFault(hostsim::RenderFault::Kind::hang, 2);
    EXPECT_TRUE(kvt("-sf 1 -ef 3 -timeout 5 -retries 1 -onFailure continue -detach true"));
    EXPECT_EQ(lines("error"), std::vector<std::string>{});
    const nlohmann::json json = endOfDetached();
    EXPECT_EQ(json.at("state"), "finished");
    ASSERT_EQ(json.at("frames").size(), 3u);
    EXPECT_EQ(json.at("frames")[0].at("outcome"), "completed");
    EXPECT_EQ(json.at("frames")[2].at("outcome"), "completed");
    const nlohmann::json& hung = json.at("frames")[1];
    ASSERT_EQ(hung.at("attempts").size(), 2u);
    for (const nlohmann::json& attempt : hung.at("attempts")) {
        EXPECT_EQ(attempt.at("outcome"), "timed out");
        EXPECT_EQ(attempt.at("reason"), "cancelled by KVT");
    }
    EXPECT_NE(hung.at("attempts")[0].at("job"), hung.at("attempts")[1].at("job"));
    const std::string followerLog = readFile(report_ + ".follower.log");
    EXPECT_NE(followerLog.find("KVT: frame 2 timed out after "), std::string::npos);
    EXPECT_NE(followerLog.find("; attempt 2 of 2"), std::string::npos);
    EXPECT_EQ(activeTasks(), "");
}

// -attach follows a running detached sequence in the host, a line a frame, and ends with the
// sequence's own result and status; Ctrl-C detaches again and leaves it running. The frames
// render once the test opens their gate (or after a minute), frame 3 failing: the sequence
// still runs when the first attach is stopped, however busy the machine.
TEST_F(KvtFarm, AttachFollowsARunningSequenceToItsEnd) {
    const fs::path gate = folder_ / "gate", render = folder_ / "gated.sh";
    writeScript(render, "for wait in $(seq 600); do [ -e \"" + gate.string() +
                            "\" ] && break; sleep 0.1; done\n[ \"$1\" = 3 ] && exit 1\n"
                            "echo \"frame $1 completed\" > \"$2\"\n");
    EXPECT_TRUE(kvt("-sf 1 -ef 3 -maxRunning 1 -onFailure continue -detach true -tc \"" +
                    render.string() + " {frame} {log}\""));
    clear();
    EXPECT_FALSE(runUntilShown([&] { return run("KVT -attach \"" + report_ + "\""); },
                               {"KVT: attached to frames 1-3 of "}));
    const std::vector<std::string> detached = lines("error");
    ASSERT_EQ(detached.size(), 1u);
    EXPECT_EQ(detached[0].rfind("Failure Error : KVT -attach: detached again at Ctrl-C; the "
                                "sequence goes on on the farm",
                                0),
              0u)
        << detached[0];
    EXPECT_EQ(report().at("state"), "running");
    std::ofstream(gate.string()) << "open\n";
    clear();
    EXPECT_FALSE(run("KVT -attach \"" + report_ + "\""));
    const std::vector<std::string> info = lines("info");
    ASSERT_FALSE(info.empty());
    EXPECT_EQ(info[0].rfind("KVT: attached to frames 1-3 of ", 0), 0u) << info[0];
    EXPECT_GE(
        std::count_if(info.begin(), info.end(),
                      [](const std::string& line) { return line.rfind("KVT: frame ", 0) == 0; }),
        2);  // the frames decided while it waited
    EXPECT_EQ(info.back().rfind("KVT: 2 frames completed, 1 failed, in ", 0), 0u) << info.back();
    EXPECT_EQ(lines("error"),
              std::vector<std::string>{"Failure Error : KVT: 1 frame failed: 3 (task ended: "
                                       "FAILED, NonZeroExitCode, exit code 1)."});
    EXPECT_EQ(report().at("state"), "finished");
}

// -cancel ends a detached sequence: nothing of it stays in the queue, the line names the
// frames that had completed, and a resumed call renders only the others. When its follower
// is gone, -cancel cancels the tasks itself. (Frame 1 renders at once, the others only after
// a minute: the cancel comes while they wait, however busy the machine.)
TEST_F(KvtFarm, CancelLeavesTheQueueEmptyAndAResumeRendersTheRest) {
    renderer_.secondsPerFrame = 2;
    const fs::path render = folder_ / "first_at_once.sh";
    writeScript(render, "[ \"$1\" = 1 ] || sleep 60\necho \"frame $1 completed\" > \"$2\"\n");
    EXPECT_TRUE(kvt("-sf 1 -ef 6 -maxRunning 1 -detach true -tc \"" + render.string() +
                    " {frame} {log}\""));
    for (int wait = 0; wait < 600 && report().at("frames").empty(); ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    clear();
    EXPECT_TRUE(run("KVT -cancel \"" + report_ + "\""));
    const std::vector<std::string> info = lines("info");
    ASSERT_EQ(info.size(), 1u);
    EXPECT_EQ(
        info[0].rfind("KVT: the sequence of " + report_ + " is cancelled; completed frames: 1", 0),
        0u)
        << info[0];
    EXPECT_EQ(activeTasks(), "");
    const nlohmann::json cancelled = endOfDetached();
    EXPECT_EQ(cancelled.at("state"), "cancelled");
    std::set<int> completed;
    for (const nlohmann::json& frame : cancelled.at("frames"))
        if (frame.at("outcome") == "completed") completed.insert(frame.at("frame").get<int>());
    ASSERT_FALSE(completed.empty());
    EXPECT_LT(completed.size(), 6u);

    const std::string resumed = (folder_ / "resumed.json").string();
    EXPECT_TRUE(run("KVT -farm slurm -log \"" + logs_ + "\" -pi 0.2 -sf 1 -ef 6 -resume \"" +
                    report_ + "\" -report \"" + resumed + "\""));
    const nlohmann::json rest = nlohmann::json::parse(readFile(resumed));
    ASSERT_EQ(rest.at("frames").size(), 6u);  // every frame, carried over or rendered now
    for (const nlohmann::json& frame : rest.at("frames"))
        EXPECT_EQ(frame.value("carried", false), completed.count(frame.at("frame").get<int>()) == 1)
            << frame;
    EXPECT_EQ(rest.at("totals").at("completed"), 6);

    // a follower killed outright: -cancel finds its tasks from the follow state
    renderer_.secondsPerFrame = 30;
    EXPECT_TRUE(kvt("-sf 1 -ef 2 -detach true"));
    ASSERT_TRUE(killFollower());
    clear();
    EXPECT_TRUE(run("KVT -cancel \"" + report_ + "\""));
    EXPECT_EQ(lines("info"), std::vector<std::string>{"KVT: the sequence of " + report_ +
                                                      " is cancelled; completed frames: none."});
    EXPECT_EQ(activeTasks(), "");
    EXPECT_EQ(report().at("state"), "cancelled");
}

// Eight frames on eight cores run side by side: every task was seen running before any
// finished. The frames are one array, named for the scene and the range.
TEST_F(KvtFarm, EightFramesRenderSideBySideAsOneJobArray) {
    renderer_.secondsPerFrame = 6;  // a margin for starting eight renders on a busy machine
    EXPECT_TRUE(kvt("-sf 1 -ef 8 -progress true"));
    EXPECT_EQ(lines("result"), std::vector<std::string>{"KTV Finish! \n"});
    EXPECT_TRUE(lines("error").empty());
    const std::vector<std::string> info = lines("info");
    clear();
    EXPECT_TRUE(run("currentTime -q"));
    EXPECT_EQ(transcript(), "// Result: 9\n");

    const nlohmann::json json = report();
    EXPECT_EQ(json.at("state"), "finished");
    EXPECT_EQ(json.at("settings").at("farm").at("scheduler"), "slurm");
    ASSERT_EQ(json.at("frames").size(), 8u);
    double lastStart = 0, firstEnd = 1e9;
    for (int n = 0; n < 8; ++n) {
        const nlohmann::json& frame = json.at("frames")[n];
        EXPECT_EQ(frame.at("frame"), n + 1);
        EXPECT_EQ(frame.at("outcome"), "completed");
        EXPECT_EQ(frame.at("log"), log(n + 1).string());
        EXPECT_EQ(jobOf(frame), jobOf(json.at("frames")[0]));
        EXPECT_EQ(frame.at("attempts")[0].at("job"),
                  jobOf(frame) + "_" + std::to_string(n));  // index = frame - first
        EXPECT_NE(readFile(log(n + 1)).find("frame " + std::to_string(n + 1) + " completed"),
                  std::string::npos);
        lastStart = std::max(lastStart, frame.at("attempts")[0].at("startSeconds").get<double>());
        firstEnd = std::min(firstEnd, frame.at("attempts")[0].at("endSeconds").get<double>());
    }
    EXPECT_LT(lastStart, firstEnd);
    const std::string job = jobOf(json.at("frames")[0]);
    const frame::ProgramRun name = frame::os().runProgram(
        {"squeue", "--noheader", "--states=all", "--jobs=" + job, "--format=%j"}, "");
    EXPECT_NE(name.output.find("kvt:shot.scene:1-8"), std::string::npos);
    ASSERT_FALSE(info.empty());
    EXPECT_EQ(info.front(), "KVT: rendering frames 1-8 of " + scene_ + " on Slurm, logs " + logs_);
    EXPECT_EQ(info.back().rfind("KVT: 8 frames completed, 0 failed, in ", 0), 0u);
}

// A frame that fails is rendered again as a task of a new array, then listed with the
// scheduler's reason; the others complete.
TEST_F(KvtFarm, AFailedFrameIsRetriedAsANewArrayAndThenListed) {
    addFault(hostsim::RenderFault::Kind::fail, 2);
    EXPECT_FALSE(kvt("-sf 1 -ef 3 -retries 1 -onFailure continue"));
    EXPECT_EQ(lines("error"),
              std::vector<std::string>{"Failure Error : KVT: 1 frame failed: 2 (task ended: "
                                       "FAILED, NonZeroExitCode, exit code 1)."});
    EXPECT_EQ(lines("result"), std::vector<std::string>{"KTV Finish! \n"});
    const nlohmann::json frames = report().at("frames");
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0].at("outcome"), "completed");
    EXPECT_EQ(frames[2].at("outcome"), "completed");
    const nlohmann::json& attempts = frames[1].at("attempts");
    ASSERT_EQ(attempts.size(), 2u);
    EXPECT_EQ(attempts[0].at("reason"), "FAILED, NonZeroExitCode, exit code 1");
    EXPECT_NE(jobOf(frames[0]), jobOf(frames[1]));  // the retry is an array of its own
    EXPECT_EQ(tasksOf(jobOf(frames[1])), "1 FAILED\n");
    const std::vector<std::string> info = lines("info");
    const std::string retry = "(FAILED, NonZeroExitCode, exit code 1); attempt 2 of 2";
    EXPECT_EQ(std::count_if(info.begin(), info.end(),
                            [&](const std::string& line) {
                                return line.rfind("KVT: frame 2 task ended after ", 0) == 0 &&
                                       line.size() > retry.size() &&
                                       line.compare(line.size() - retry.size(), retry.size(),
                                                    retry) == 0;
                            }),
              1);
}

// A guard fails a frame whose task still runs: its task is cancelled, the others go on; with
// -onFailure stop, what was still queued is cancelled too. (The limit leaves the frame that
// completes a second for Slurm's whole-second start and three for starting, as above.)
TEST_F(KvtFarm, AHangingFrameHitsItsTimeLimitAndItsTaskIsCancelled) {
    addFault(hostsim::RenderFault::Kind::hang, 1);
    EXPECT_FALSE(kvt("-sf 1 -ef 2 -timeout 5 -onFailure continue"));
    EXPECT_EQ(lines("error"),
              std::vector<std::string>{
                  "Failure Error : KVT: 1 frame failed: 1 (timed out: cancelled by KVT)."});
    const nlohmann::json frames = report().at("frames");
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[1].at("outcome"), "completed");
    EXPECT_EQ(tasksOf(jobOf(frames[0])), "0 CANCELLED\n1 COMPLETED\n");
    EXPECT_EQ(activeTasks(), "");
}

// Ctrl-C: the job is cancelled, the scheduler shows nothing left, and the line names the
// frames that had completed.
TEST_F(KvtFarm, AnInterruptCancelsTheJobAndNamesTheCompletedFrames) {
    addFault(hostsim::RenderFault::Kind::hang, 2);
    // Ctrl-C once the call has said both frames completed
    EXPECT_FALSE(runUntilShown([&] { return kvt("-sf 1 -ef 3 -maxRunning 3 -progress true"); },
                               {"KVT: frame 1 completed", "KVT: frame 3 completed"}));
    const std::vector<std::string> errors = lines("error");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].rfind("Failure Error : KVT interrupted; Slurm job ", 0), 0u) << errors[0];
    EXPECT_NE(errors[0].find(" cancelled; completed frames: 1, 3."), std::string::npos)
        << errors[0];
    EXPECT_EQ(activeTasks(), "");
    EXPECT_EQ(report().at("state"), "interrupted");
}

// A scene path holding quotes, blanks, $, backquotes and a line break reaches the renderer
// as one word and changes no command.
TEST_F(KvtFarm, AScenePathWithQuotesAndBlanksRenders) {
    const std::string name = "shot 'a' \"b\" $HOME `touch x` ;\nend.scene";
    EXPECT_TRUE(kvt("-sf 5 -ef 5",
                    (folder_ / "shot 'a' \\\"b\\\" $HOME `touch x` ;\\nend.scene").string()));
    EXPECT_TRUE(fs::exists(folder_ / name));
    EXPECT_NE(readFile(log(5)).find("frame 5 completed"), std::string::npos);
    EXPECT_EQ(report().at("scene"), (folder_ / name).string());
    EXPECT_FALSE(fs::exists("x"));
    EXPECT_FALSE(fs::exists(folder_ / "x"));
}

// An answer of squeue that KVT cannot read (one it cannot parse, or an error such as "Invalid
// job id") decides nothing: KVT warns once, keeps polling, and the frames end as their logs
// and the queue, once read again, say.
TEST_F(KvtFarm, AnAnswerOfTheQueueThatCannotBeReadDecidesNothing) {
    const std::string real = frame::os().runProgram({"sh", "-c", "command -v squeue"}, "").output;
    ASSERT_FALSE(real.empty());
    const fs::path bin = folder_ / "bin";
    fs::create_directories(bin);
    writeScript(bin / "squeue",
                "n=$(cat \"$0.count\" 2>/dev/null || echo 0); echo $((n + 1)) > \"$0.count\"\n"
                "case $n in\n"
                "  0|1|2) echo 'garbage from a broken squeue'; exit 0;;\n"
                "  3|4|5) echo 'squeue: error: Invalid job id specified' >&2; exit 1;;\n"
                "esac\n"
                "exec " +
                    real.substr(0, real.find('\n')) + " \"$@\"\n");
    const std::string saved = std::getenv("PATH");
    setenv("PATH", (bin.string() + ":" + saved).c_str(), 1);
    const bool completed = kvt("-sf 1 -ef 2");
    setenv("PATH", saved.c_str(), 1);
    EXPECT_TRUE(completed) << readFile(report_);
    EXPECT_EQ(lines("warning"),
              std::vector<std::string>{"KVT: the Slurm queue could not be read (squeue answered "
                                       "\"garbage from a broken squeue\"); still waiting."});
    const nlohmann::json written = report();
    for (const nlohmann::json& frame : written.at("frames"))
        EXPECT_EQ(frame.at("outcome"), "completed");
}

// -query says at once where a detached sequence stands and what its follower does; -cancel
// of a follower suspended by a signal resumes it to end, through the report alone when the
// follow state is damaged, and leaves no process behind.
TEST_F(KvtFarm, QueryTellsWhereADetachedSequenceStandsAndCancelEndsASuspendedFollower) {
    renderer_.secondsPerFrame = 60;
    EXPECT_TRUE(kvt("-sf 1 -ef 2 -detach true"));
    nlohmann::json running = report();
    for (int wait = 0; wait < 100 && running.at("follower").at("pid").is_null(); ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        running = report();
    }
    ASSERT_FALSE(running.at("follower").at("pid").is_null());
    const std::string pid = std::to_string(running.at("follower").at("pid").get<long long>());
    auto query = [&] {
        clear();
        EXPECT_TRUE(run("KVT -query \"" + report_ + "\""));
        const std::vector<std::string> info = lines("info");
        return info.empty() ? std::string() : info.back();
    };
    const std::string start = "KVT: frames 1-2 of " + scene_ + " on Slurm (job ";
    std::string said = query();
    EXPECT_EQ(said.rfind(start, 0), 0u) << said;
    EXPECT_NE(said.find("): 0 completed, 0 failed, "), std::string::npos) << said;
    EXPECT_NE(said.find("; its follower (process " + pid + ") runs, last heard of at "),
              std::string::npos)
        << said;

    kill(static_cast<pid_t>(std::stoll(pid)), SIGSTOP);
    for (int wait = 0;
         wait < 100 && readFile("/proc/" + pid + "/stat").find(") T ") == std::string::npos; ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    said = query();
    EXPECT_NE(said.find("; its follower (process " + pid + ") is suspended (stopped by a signal)"),
              std::string::npos)
        << said;

    std::ofstream(report_ + ".follow.json", std::ios::trunc) << "{\"submission\": ";
    clear();
    EXPECT_TRUE(run("KVT -cancel \"" + report_ + "\""));
    const std::vector<std::string> info = lines("info");
    ASSERT_EQ(info.size(), 2u);
    EXPECT_EQ(info[0], "KVT: the follower (process " + pid +
                           ") was suspended by a signal; it is resumed so that it ends.");
    EXPECT_EQ(info[1].rfind("KVT: the sequence of " + report_ + " is cancelled", 0), 0u) << info[1];
    EXPECT_FALSE(followerRuns(running));
    EXPECT_EQ(activeTasks(), "");
}

// Told to end while squeue does not answer, the follower ends that call at once and goes on
// to cancel within seconds, not after squeue's own time limit; a queue that cannot confirm
// the cancel leaves the report running.
TEST_F(KvtFarm, AFollowerToldToEndDoesNotWaitOnASilentQueue) {
    const std::string real = frame::os().runProgram({"sh", "-c", "command -v scancel"}, "").output;
    ASSERT_FALSE(real.empty());
    const fs::path bin = folder_ / "bin";
    fs::create_directories(bin);
    const fs::path asked = folder_ / "squeue.asked", cancelled = folder_ / "scancel.called";
    writeScript(bin / "squeue", ": > \"" + asked.string() + "\"; exec sleep 600\n");
    writeScript(bin / "scancel", "echo \"$@\" >> \"" + cancelled.string() + "\"\nexec " +
                                     real.substr(0, real.find('\n')) + " \"$@\"\n");
    renderer_.secondsPerFrame = 60;
    limits("confirm=2");  // the silent queue never confirms the cancel
    const std::string saved = std::getenv("PATH");
    setenv("PATH", (bin.string() + ":" + saved).c_str(), 1);  // the follower's, from its start
    const bool detached = kvt("-sf 1 -ef 2 -detach true");
    setenv("PATH", saved.c_str(), 1);
    ASSERT_TRUE(detached);
    auto waitFor = [](const std::function<bool()>& seen, int seconds) {
        for (int wait = 0; wait < seconds * 10 && !seen(); ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return seen();
    };
    ASSERT_TRUE(waitFor([&] { return fs::exists(asked); }, 30));
    nlohmann::json running = report();
    ASSERT_FALSE(running.at("follower").at("pid").is_null());
    kill(static_cast<pid_t>(running.at("follower").at("pid").get<long long>()), SIGTERM);
    // squeue's limit is 30 s: a follower that waited on it would not have cancelled by now
    EXPECT_TRUE(waitFor([&] { return fs::exists(cancelled); }, 20));
    EXPECT_TRUE(waitFor([&] { return !followerRuns(running); }, 90));
    // nothing waited on the queue for the cancel (its squeue is silent): the task leaves it as
    // Slurm gets round to it, which a busy machine may delay by seconds, and well within its
    // 60-s render
    EXPECT_TRUE(waitFor([] { return activeTasks().empty(); }, 30)) << activeTasks();
    const nlohmann::json after = report();
    EXPECT_EQ(after.at("state"), "running");  // the queue never showed the cancel
}

// KVT never returns with a task of its own queued or running: one whose log reported
// completion and that goes on running is cancelled after a grace period; one that exits with a
// failure after its completion says so, in a warning and in its attempt's reason.
TEST_F(KvtFarm, NoTaskOutlivesTheCall) {
    const std::string before = activeTasks();
    writeScript(folder_ / "linger.sh", "echo \"frame $1 completed\" > \"$2\"; exec sleep 300\n");
    limits("grace=1");
    EXPECT_TRUE(kvt("-sf 1 -ef 1 -tc \"" + (folder_ / "linger.sh").string() + " {frame} {log}\""));
    limits("");  // the task below exits by itself, within the grace users have
    EXPECT_EQ(activeTasks(), before);
    EXPECT_EQ(report().at("frames")[0].at("outcome"), "completed");

    writeScript(folder_ / "fails.sh", "echo \"frame $1 completed\" > \"$2\"; exit 3\n");
    EXPECT_TRUE(kvt("-sf 1 -ef 1 -tc \"" + (folder_ / "fails.sh").string() + " {frame} {log}\""));
    const nlohmann::json attempt = report().at("frames")[0].at("attempts")[0];
    EXPECT_EQ(attempt.at("reason"), "FAILED, NonZeroExitCode, exit code 3");
    EXPECT_EQ(lines("warning"), std::vector<std::string>{
                                    "KVT: frame 1's task (" + attempt.at("job").get<std::string>() +
                                    ") ended FAILED, NonZeroExitCode, exit code 3 after its log "
                                    "reported completion."});
}

// A cluster whose largest job array is shorter than the range takes it as several arrays,
// each frame still a task of its own, -maxRunning holding across them.
TEST_F(KvtFarm, ARangeLongerThanTheClustersLargestArrayGoesAsSeveral) {
    // the cluster as scontrol shows it, at a MaxArraySize of 3 (the private cluster itself
    // takes any array: a reconfigured controller does not take its old limit back)
    const fs::path bin = folder_ / "bin";
    fs::create_directories(bin);
    writeScript(bin / "scontrol",
                "[ \"$1 $2\" = 'show config' ] || exit 1\necho 'MaxArraySize            = 3'\n");
    const std::string saved = std::getenv("PATH");
    setenv("PATH", (bin.string() + ":" + saved).c_str(), 1);
    const bool completed = kvt("-sf 1 -ef 8 -maxRunning 2");
    setenv("PATH", saved.c_str(), 1);
    EXPECT_TRUE(completed) << readFile(report_);
    std::set<std::string> jobs;
    const nlohmann::json written = report();
    for (const nlohmann::json& frame : written.at("frames")) {
        EXPECT_EQ(frame.at("outcome"), "completed");
        jobs.insert(jobOf(frame));
        const std::string task = frame.at("attempts")[0].at("job");
        EXPECT_LT(std::stoi(task.substr(task.find('_') + 1)), 3) << task;
    }
    EXPECT_EQ(jobs.size(), 3u);  // frames 1-3, 4-6 and 7-8
}

// Frames whose tasks never start (held here) are not waited on in silence: a line says how
// many wait and why, as Slurm says. The call ends at Ctrl-C once the line is shown.
TEST_F(KvtFarm, FramesThatNeverStartAreToldOf) {
    const std::string before = activeTasks();
    const std::string told =
        "KVT: 2 frames wait in the Slurm queue, none of them running (JobHeldUser: 2).";
    EXPECT_FALSE(runUntilShown([&] { return kvt("-sf 1 -ef 2 -so --hold"); }, {told}));
    const std::vector<std::string> info = lines("info");
    EXPECT_NE(std::find(info.begin(), info.end(), told), info.end());
    EXPECT_EQ(activeTasks(), before);
}

// -queueTimeout fails the frames whose tasks never start, their tasks cancelled.
TEST_F(KvtFarm, FramesThatNeverStartAreTimedOut) {
    const std::string before = activeTasks();
    EXPECT_FALSE(kvt("-sf 1 -ef 2 -so --hold -queueTimeout 3 -onFailure continue"));
    EXPECT_EQ(lines("error"),
              std::vector<std::string>{
                  "Failure Error : KVT: 2 frames failed: 1 (not started: still PENDING, "
                  "JobHeldUser after 3.0 s in the queue; cancelled by KVT), 2 (not started: "
                  "still PENDING, JobHeldUser after 3.0 s in the queue; cancelled by KVT)."});
    EXPECT_EQ(activeTasks(), before);
}

// A task that scancel cannot cancel is never called cancelled: its frame's reason and the
// closing warning say so (the frame is decided once the queue had its time to show it ended,
// 2 s here).
TEST_F(KvtFarm, ATaskThatCannotBeCancelledIsNotCalledCancelled) {
    addFault(hostsim::RenderFault::Kind::hang, 1);
    limits("confirm=2");
    const fs::path bin = folder_ / "bin";
    fs::create_directories(bin);
    writeScript(bin / "scancel", "echo 'scancel: error: Access/permission denied' >&2; exit 1\n");
    const std::string saved = std::getenv("PATH");
    setenv("PATH", (bin.string() + ":" + saved).c_str(), 1);
    const bool completed = kvt("-sf 1 -ef 1 -timeout 1");
    setenv("PATH", saved.c_str(), 1);
    EXPECT_FALSE(completed);
    const std::string job = jobOf(report().at("frames")[0]);
    // the hanging task, by a scancel that works, and gone before the next test looks
    frame::os().runProgram({"scancel", job}, "");
    EXPECT_EQ(tasksOf(job), "0 CANCELLED\n");
    EXPECT_EQ(lines("error"), std::vector<std::string>{
                                  "Failure Error : KVT: 1 frame failed: 1 (timed out: KVT could "
                                  "not cancel its task (scancel: Access/permission denied))."});
    const std::vector<std::string> warnings = lines("warning");
    ASSERT_FALSE(warnings.empty());
    EXPECT_EQ(warnings.back(), "KVT: the tasks of Slurm job " + job +
                                   " could not all be cancelled (scancel: Access/permission "
                                   "denied); they may still run.");
}

// A cancel the scheduler refuses is no cancel: -cancel fails naming the job left running, the
// report stays running, and -resume stays refused until a later -cancel ends the tasks.
TEST_F(KvtFarm, ACancelThatCannotCancelFailsAndKeepsTheSequenceRunning) {
    renderer_.secondsPerFrame = 60;
    EXPECT_TRUE(kvt("-sf 1 -ef 2 -detach true"));
    ASSERT_TRUE(killFollower());

    const fs::path bin = folder_ / "bin";
    fs::create_directories(bin);
    writeScript(bin / "scancel", "echo 'scancel: error: Access/permission denied' >&2; exit 1\n");
    const std::string saved = std::getenv("PATH");
    setenv("PATH", (bin.string() + ":" + saved).c_str(), 1);
    clear();
    limits("confirm=2");  // the queue never shows a cancel that scancel refused
    const bool cancelled = run("KVT -cancel \"" + report_ + "\"");
    setenv("PATH", saved.c_str(), 1);
    limits("");
    EXPECT_FALSE(cancelled);
    const std::vector<std::string> errors = lines("error");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].rfind("Failure Error : KVT -cancel: not cancelled; Slurm job ", 0), 0u)
        << errors[0];
    EXPECT_NE(errors[0].find("could not be cancelled (scancel: Access/permission denied); its "
                             "tasks may still run"),
              std::string::npos)
        << errors[0];
    EXPECT_EQ(report().at("state"), "running");
    clear();
    EXPECT_FALSE(run("KVT -farm slurm -log \"" + logs_ + "\" -sf 1 -ef 2 -resume \"" + report_ +
                     "\" -report \"" + (folder_ / "again.json").string() + "\""));

    clear();
    EXPECT_TRUE(run("KVT -cancel \"" + report_ + "\""));  // scancel works again
    EXPECT_EQ(report().at("state"), "cancelled");
    EXPECT_EQ(activeTasks(), "");
}

// A second detached sequence onto the report of one that still runs is refused before
// anything is submitted, naming -cancel; the first goes on, and -cancel ends it.
TEST_F(KvtFarm, ASecondDetachOntoARunningReportIsRefused) {
    renderer_.secondsPerFrame = 60;
    EXPECT_TRUE(kvt("-sf 1 -ef 2 -detach true"));
    const nlohmann::json first = report();
    const std::string tasks = activeTasks();
    EXPECT_FALSE(kvt("-sf 1 -ef 2 -detach true"));
    EXPECT_EQ(lines("error"),
              std::vector<std::string>{"Failure Error : KVT -detach true: " + report_ +
                                       " is the report of a detached sequence that still runs: "
                                       "KVT -cancel \"" +
                                       report_ + "\" ends it first."});
    EXPECT_EQ(activeTasks(), tasks);
    EXPECT_EQ(report().at("startedAt"), first.at("startedAt"));
    EXPECT_TRUE(run("KVT -cancel \"" + report_ + "\""));
    EXPECT_EQ(activeTasks(), "");
}

// Frames that completed while no follower watched are completed: -cancel reads their logs
// before it calls anything cancelled, and a resume renders them no more.
TEST_F(KvtFarm, FramesCompletedWhileNobodyWatchedStayCompleted) {
    EXPECT_TRUE(kvt("-sf 1 -ef 2 -detach true"));
    ASSERT_TRUE(killFollower());
    for (int wait = 0; wait < 1200 && (readFile(log(1)).find("completed") == std::string::npos ||
                                       readFile(log(2)).find("completed") == std::string::npos);
         ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    clear();
    EXPECT_TRUE(run("KVT -cancel \"" + report_ + "\""));
    EXPECT_EQ(lines("info"), std::vector<std::string>{"KVT: the sequence of " + report_ +
                                                      " is cancelled; completed frames: 1-2."});
    const nlohmann::json frames = report().at("frames");
    ASSERT_EQ(frames.size(), 2u);
    for (const nlohmann::json& frame : frames) EXPECT_EQ(frame.at("outcome"), "completed");
    EXPECT_EQ(activeTasks(), "");
}

// A host attached while another cancels the sequence: the frames' lines as they ended, and
// no time left of a sequence that has ended.
TEST_F(KvtFarm, AnAttachedHostSpeaksOfNoTimeLeftAfterACancel) {
    renderer_.secondsPerFrame = 1;
    addFault(hostsim::RenderFault::Kind::hang, 2);
    EXPECT_TRUE(kvt("-sf 1 -ef 4 -maxRunning 2 -detach true"));
    clear();
    const fs::path echo = folder_ / "echo.txt";
    std::FILE* echoFile = std::fopen(echo.string().c_str(), "wb");
    ASSERT_NE(echoFile, nullptr);
    session().editor().setEcho(echoFile);
    std::thread other([&] {
        // once attached and frame 1 is told of, another shell cancels
        for (int look = 0; look < 1200 && readFile(echo).find("KVT: frame 1 ") == std::string::npos;
             ++look)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        frame::os().runProgram(
            {BRELT_SHELL, "-c", "loadPlugin QuorralBatch; KVT -cancel \"" + report_ + "\""}, "");
    });
    EXPECT_FALSE(run("KVT -attach \"" + report_ + "\""));
    other.join();
    session().editor().setEcho(nullptr);
    std::fclose(echoFile);
    const std::vector<std::string> info = lines("info");
    // the hung frame 2 is told of as the cancel decided it
    const auto interrupted = std::find_if(info.begin(), info.end(), [](const std::string& line) {
        return line.rfind("KVT: frame 2 failed (interrupted)", 0) == 0;
    });
    ASSERT_NE(interrupted, info.end());
    EXPECT_EQ(interrupted->find(" left"), std::string::npos) << *interrupted;
    EXPECT_EQ(report().at("state"), "cancelled");
    EXPECT_EQ(activeTasks(), "");
}

// A resumed farm call submits only the frames its earlier report did not complete, and its
// page is drawn from the report on the farm as here.
TEST_F(KvtFarm, AResumedCallSubmitsOnlyTheFramesNotCompleted) {
    addFault(hostsim::RenderFault::Kind::fail, 2);
    EXPECT_FALSE(kvt("-sf 1 -ef 3 -onFailure continue"));
    renderer_.faults.clear();
    const std::string page = (folder_ / "page.html").string();
    EXPECT_TRUE(kvt("-sf 1 -ef 3 -resume \"" + report_ + "\" -reportPage \"" + page + "\""));
    const nlohmann::json json = report();
    ASSERT_EQ(json.at("frames").size(), 3u);
    const nlohmann::json& rendered = json.at("frames")[1];
    EXPECT_EQ(rendered.at("frame"), 2);
    EXPECT_FALSE(rendered.contains("carried"));
    EXPECT_EQ(rendered.at("earlier").at(0).at("outcome"), "task ended");  // the earlier failure
    EXPECT_EQ(json.at("frames")[2].at("carried"), true);
    EXPECT_EQ(json.at("resume").at("carriedOver"), nlohmann::json({1, 3}));
    EXPECT_EQ(tasksOf(jobOf(rendered)), "1 COMPLETED\n");  // one task, index 1
    const std::string drawn = readFile(page);
    EXPECT_NE(drawn.find("<tr class=\"carried\" data-frame=\"3\">"), std::string::npos);
    EXPECT_NE(drawn.find("(job " + jobOf(rendered) + "_1)"), std::string::npos);
}

// Without sbatch, or with a submission the scheduler refuses, the call fails at once with a
// line that says why, and nothing is queued.
TEST_F(KvtFarm, ASubmissionThatCannotBeMadeFailsAtOnce) {
    const std::string before = activeTasks();
    const char* path = std::getenv("PATH");
    const std::string saved = path != nullptr ? path : "";
    setenv("PATH", folder_.c_str(), 1);
    EXPECT_FALSE(kvt("-sf 1 -ef 2"));
    setenv("PATH", saved.c_str(), 1);
    EXPECT_EQ(lines("error"), std::vector<std::string>{
                                  "Failure Error : KVT -farm slurm needs sbatch, and it is not "
                                  "on the path (Debian: slurm-client)."});
    EXPECT_EQ(report().at("state"), "stopped");

    EXPECT_FALSE(kvt("-sf 1 -ef 2 -partition nosuch"));
    EXPECT_EQ(lines("error"),
              std::vector<std::string>{
                  "Failure Error : KVT -farm slurm: sbatch could not submit the job: "
                  "invalid partition specified: nosuch; Batch job submission "
                  "failed: Invalid partition name specified."});

    // a controller that does not answer: sbatch gives up after its own message time-out, a
    // short one in these settings
    std::string conf = readFile(BRELT_SLURM_CONF);
    const std::size_t port = conf.find("SlurmctldPort=");
    ASSERT_NE(port, std::string::npos);
    conf.replace(port, conf.find('\n', port) - port, "SlurmctldPort=1");
    conf += "MessageTimeout=2\n";
    std::ofstream((folder_ / "unreachable.conf").string()) << conf;
    setenv("SLURM_CONF", (folder_ / "unreachable.conf").c_str(), 1);
    EXPECT_FALSE(kvt("-sf 1 -ef 2"));
    setenv("SLURM_CONF", BRELT_SLURM_CONF, 1);
    EXPECT_EQ(lines("error"),
              std::vector<std::string>{
                  "Failure Error : KVT -farm slurm: sbatch could not submit the job: "
                  "Batch job submission failed: Unable to contact slurm "
                  "controller (connect failure)."});
    EXPECT_EQ(activeTasks(), before);
}

// Without the cluster's settings sbatch cannot even find a controller: the line says where the
// settings come from and how to start a private cluster.
TEST_F(KvtFarm, WithoutTheClustersSettingsTheLineSaysWhatToCheck) {
    if (std::filesystem::exists("/etc/slurm/slurm.conf"))
        GTEST_SKIP() << "this machine has settings of its own in /etc/slurm";
    unsetenv("SLURM_CONF");
    EXPECT_FALSE(kvt("-sf 1 -ef 2"));
    setenv("SLURM_CONF", BRELT_SLURM_CONF, 1);
    ASSERT_EQ(lines("error").size(), 1u);
    const std::string line = lines("error").front();
    EXPECT_EQ(line.rfind("Failure Error : KVT -farm slurm: sbatch could not submit the job: ", 0),
              0u)
        << line;
    EXPECT_NE(line.find("Could not establish a configuration source. Check that SLURM_CONF "
                        "names the cluster's slurm.conf (for a private cluster: "
                        "hostsim/farm/start_cluster.sh DIR, then SLURM_CONF=DIR/slurm.conf)."),
              std::string::npos)
        << line;
}

}  // namespace
