// KVT -farm slurm resuming: only the frames an earlier report did not complete, those completed
// while no one watched included.
#include "farm_fixture.h"

namespace {

using namespace kvt_farm_test;
namespace fs = std::filesystem;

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

}  // namespace
