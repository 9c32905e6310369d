// KVT -farm slurm following its tasks: retries, guards, the queue's answers read or not, frames
// that never start, and no task left behind.
#include "farm_fixture.h"

namespace {

using namespace kvt_farm_test;
namespace fs = std::filesystem;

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

// An answer of squeue that KVT cannot read (one it cannot parse, or an error such as "Invalid
// job id") decides nothing: KVT warns once, keeps polling, and the frames end as their logs
// and the queue, once read again, say.
TEST_F(KvtFarm, AnAnswerOfTheQueueThatCannotBeReadDecidesNothing) {
    bool completed = false;
    withFakeCommands({{"squeue",
                       "n=$(cat \"$0.count\" 2>/dev/null || echo 0); echo $((n + 1)) > "
                       "\"$0.count\"\n"
                       "case $n in\n"
                       "  0|1|2) echo 'garbage from a broken squeue'; exit 0;;\n"
                       "  3|4|5) echo 'squeue: error: Invalid job id specified' >&2; exit 1;;\n"
                       "esac\n"
                       "exec " +
                           realCommand("squeue") + " \"$@\"\n"}},
                     [&] { completed = kvt("-sf 1 -ef 2"); });
    EXPECT_TRUE(completed) << readFile(report_);
    EXPECT_EQ(lines("warning"),
              std::vector<std::string>{"KVT: the Slurm queue could not be read (squeue answered "
                                       "\"garbage from a broken squeue\"); still waiting."});
    const nlohmann::json written = report();
    for (const nlohmann::json& frame : written.at("frames"))
        EXPECT_EQ(frame.at("outcome"), "completed");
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

}  // namespace
