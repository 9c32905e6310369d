// KVT -farm slurm detached: the follower that keeps a sequence without the host, and -attach,
// -query and a second -detach.
#include "farm_fixture.h"

namespace {

using namespace kvt_farm_test;
namespace fs = std::filesystem;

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

// -query says at once where a detached sequence stands and what its follower does; -cancel
// of a follower suspended by a signal resumes it to end, through the report alone when the
// follow state is damaged, and leaves no process behind.
TEST_F(KvtFarm, QueryTellsWhereADetachedSequenceStandsAndCancelEndsASuspendedFollower) {
    renderer_.secondsPerFrame = 60;
    EXPECT_TRUE(kvt("-sf 1 -ef 2 -detach true"));
    const nlohmann::json running = namingItsFollower();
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

// A report whose follower's process number has been taken by another sequence's follower:
// -cancel ends only a follower started on its own report, cancels its own tasks itself, and
// the other sequence goes on untouched.
TEST_F(KvtFarm, CancelEndsOnlyTheFollowerOfItsOwnSequence) {
    renderer_.secondsPerFrame = 60;
    const std::string own = report_;
    report_ = (folder_ / "other.json").string();
    EXPECT_TRUE(kvt("-sf 1 -ef 1 -detach true"));
    const nlohmann::json other = namingItsFollower();
    ASSERT_FALSE(other.at("follower").at("pid").is_null());
    const std::string othersTasks = activeTasks();
    report_ = own;
    EXPECT_TRUE(kvt("-sf 2 -ef 2 -detach true"));
    ASSERT_TRUE(killFollower());
    nlohmann::json mine = report();
    mine["follower"]["pid"] = other.at("follower").at("pid");  // its number used again
    std::ofstream(report_, std::ios::trunc) << mine.dump(1);
    clear();
    EXPECT_TRUE(run("KVT -cancel \"" + report_ + "\""));
    EXPECT_TRUE(followerRuns(other));
    EXPECT_EQ(activeTasks(), othersTasks);
    EXPECT_EQ(report().at("state"), "cancelled");
    report_ = (folder_ / "other.json").string();
    EXPECT_EQ(report().at("state"), "running");
    EXPECT_TRUE(run("KVT -cancel \"" + report_ + "\""));
    EXPECT_EQ(activeTasks(), "");
}

// A follower killed and its follow state cut short: -cancel finds the sequence's tasks by the
// jobs its report's attempts ran in, says so, and cancels them.
TEST_F(KvtFarm, ACancelWithoutItsFollowStateCancelsTheJobsItsReportNames) {
    renderer_.secondsPerFrame = 1;
    addFault(hostsim::RenderFault::Kind::hang, 2);
    EXPECT_TRUE(kvt("-sf 1 -ef 3 -maxRunning 1 -detach true"));
    const nlohmann::json running =
        reportOnce([](const nlohmann::json& json) { return !json.at("frames").empty(); }, 120);
    ASSERT_FALSE(running.at("frames").empty());
    const std::string job = jobOf(running.at("frames").at(0));
    ASSERT_TRUE(killFollower());
    ASSERT_NE(activeTasks(), "");
    std::ofstream(report_ + ".follow.json", std::ios::trunc) << "{\"submission\": ";
    clear();
    EXPECT_TRUE(run("KVT -cancel \"" + report_ + "\""));
    const std::vector<std::string> info = lines("info");
    ASSERT_FALSE(info.empty());
    EXPECT_NE(info.front().find("cannot read the follow state " + report_ + ".follow.json"),
              std::string::npos)
        << info.front();
    EXPECT_NE(info.front().find(" The Slurm jobs its report names are cancelled: " + job + "."),
              std::string::npos)
        << info.front();
    EXPECT_EQ(info.back(),
              "KVT: the sequence of " + report_ + " is cancelled; completed frames: 1.");
    EXPECT_EQ(activeTasks(), "");
    EXPECT_EQ(report().at("state"), "cancelled");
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

}  // namespace
