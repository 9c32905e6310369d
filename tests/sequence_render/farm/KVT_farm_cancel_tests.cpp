// KVT -farm slurm cancelling: at Ctrl-C, by -cancel, and when the scheduler or its queue does not
// do as asked.
#include "farm_fixture.h"

namespace {

using namespace kvt_farm_test;
namespace fs = std::filesystem;

// A scancel that the scheduler refuses.
const char* const kRefusingScancel =
    "echo 'scancel: error: Access/permission denied' >&2; exit 1\n";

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

// A task that scancel cannot cancel is never called cancelled: its frame's reason and the
// closing warning say so (the frame is decided once the queue had its time to show it ended,
// 2 s here).
TEST_F(KvtFarm, ATaskThatCannotBeCancelledIsNotCalledCancelled) {
    addFault(hostsim::RenderFault::Kind::hang, 1);
    limits("confirm=2");
    bool completed = false;
    withFakeCommands({{"scancel", kRefusingScancel}},
                     [&] { completed = kvt("-sf 1 -ef 1 -timeout 1"); });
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

    bool cancelled = true;
    withFakeCommands({{"scancel", kRefusingScancel}}, [&] {
        clear();
        limits("confirm=2");  // the queue never shows a cancel that scancel refused
        cancelled = run("KVT -cancel \"" + report_ + "\"");
    });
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

// Told to end while squeue does not answer, the follower ends that call at once and goes on
// to cancel within seconds, not after squeue's own time limit; a queue that cannot confirm
// the cancel leaves the report running.
TEST_F(KvtFarm, AFollowerToldToEndDoesNotWaitOnASilentQueue) {
    const fs::path asked = folder_ / "squeue.asked", cancelled = folder_ / "scancel.called";
    renderer_.secondsPerFrame = 60;
    limits("confirm=2");  // the silent queue never confirms the cancel
    bool detached = false;
    withFakeCommands(  // the follower's, from its start
        {{"squeue", ": > \"" + asked.string() + "\"; exec sleep 600\n"},
         {"scancel", "echo \"$@\" >> \"" + cancelled.string() + "\"\nexec " +
                         realCommand("scancel") + " \"$@\"\n"}},
        [&] { detached = kvt("-sf 1 -ef 2 -detach true"); });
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

}  // namespace
