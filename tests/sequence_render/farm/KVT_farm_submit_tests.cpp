// KVT -farm slurm submitting: one job array of exactly the frames asked, side by side, in chunks,
// split where the cluster's arrays are shorter, a scene path that stays one word, and a submission
// that cannot be made.
#include "farm_fixture.h"

namespace {

using namespace kvt_farm_test;
namespace fs = std::filesystem;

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

// A cluster whose largest job array is shorter than the range takes it as several arrays,
// each frame still a task of its own, -maxRunning holding across them.
TEST_F(KvtFarm, ARangeLongerThanTheClustersLargestArrayGoesAsSeveral) {
    // the cluster as scontrol shows it, at a MaxArraySize of 3 (the private cluster itself
    // takes any array: a reconfigured controller does not take its old limit back)
    bool completed = false;
    withFakeCommands(
        {{"scontrol",
          "[ \"$1 $2\" = 'show config' ] || exit 1\necho 'MaxArraySize            = 3'\n"}},
        [&] { completed = kvt("-sf 1 -ef 8 -maxRunning 2"); });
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

// Without sbatch, or with a submission the scheduler refuses, the call fails at once with a
// line that says why, and nothing is queued.
TEST_F(KvtFarm, ASubmissionThatCannotBeMadeFailsAtOnce) {
    const std::string before = activeTasks();
    withPath(folder_.string(), [&] { EXPECT_FALSE(kvt("-sf 1 -ef 2")); });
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
