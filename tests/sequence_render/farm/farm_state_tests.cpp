// The follow state a detached sequence's follower goes on from, and a sequence taken up from
// it, without a cluster.
#include "farm/farm_sequence.h"
#include "farm/farm_state.h"
#include "report/report_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "test_folder.h"

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

namespace {

// A follow state reads back as it was written; a text that is not one is refused with why.
TEST(FarmTask, AFollowStateReadsBackAsWritten) {
    kvt::FollowState state;
    state.submission.jobName = "kvt:shot.scene:1-4";
    state.submission.taskWords = {"render", "{scene}", "-f", "{frame}"};
    state.submission.submitOptions = {"--mem=2G"};
    state.submission.scene = "/shows/a b/shot.scene";
    state.submission.logPattern = "/logs/{frame}.log";
    state.submission.firstFrame = -2;
    state.maxArraySize = 1001;
    state.jobs = {57, 58};
    state.startedAt = 1234.5;
    state.frames = {{-2, "/logs/-2.log", 57, 0, 1, -1, false},
                    {-1, "/logs/-1.log", 57, 0, 2, 0, true}};
    kvt::FollowState read;
    std::string why;
    ASSERT_TRUE(kvt::readFollowState(kvt::followStateJson(state), read, why)) << why;
    EXPECT_EQ(kvt::followStateJson(read), kvt::followStateJson(state));
    EXPECT_EQ(read.frames[1].before, 0);
    EXPECT_EQ(read.submission.taskWords, state.submission.taskWords);
    for (const char* text : {"", "{}", "[1]", R"({"submission": 3})"}) {
        EXPECT_FALSE(kvt::readFollowState(text, read, why)) << text;
        EXPECT_EQ(why.rfind("not a follow state: ", 0), 0u) << why;
    }
}

#if !defined(_WIN32)
// The follow state is read as the report is: what is not a regular file would wait for a
// writer or never end, and a file larger than any follow state would take the memory; each
// is refused unread, through a link or not.
TEST(FarmTask, AFollowStateThatIsNotOneIsRefusedUnread) {
    namespace fs = std::filesystem;
    const fs::path folder = freshTestFolder("follow_state");
    kvt::FollowState state;
    state.jobs = {7};
    std::ofstream(folder / "good.follow.json") << kvt::followStateJson(state);
    ASSERT_EQ(mkfifo((folder / "fifo.follow.json").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", folder / "zero.follow.json");
    fs::create_symlink("fifo.follow.json", folder / "fifo-link.follow.json");
    std::ofstream(folder / "huge.follow.json") << "{";
    fs::resize_file(folder / "huge.follow.json", kvt::kMostReportBytes + 1);  // sparse
    std::ofstream(folder / "cut.follow.json") << kvt::followStateJson(state).substr(0, 20);
    struct Case {
        const char* name;
        std::string why;
    };
    const std::string at = folder.string() + "/";
    for (const Case& c :
         {Case{"fifo", "the follow state " + at + "fifo.follow.json is not a file."},
          Case{"fifo-link", "the follow state " + at + "fifo-link.follow.json is not a file."},
          Case{"zero", "the follow state " + at + "zero.follow.json is not a file."},
          Case{"huge",
               "the follow state " + at + "huge.follow.json is larger than 1 GiB; it is not read."},
          Case{"cut",
               "cannot read the follow state " + at + "cut.follow.json: not a follow state"}}) {
        kvt::FollowState read;
        std::string why;
        EXPECT_FALSE(kvt::readFollowStateFile(at + c.name + ".follow.json", read, why)) << c.name;
        EXPECT_EQ(why.substr(0, c.why.size()), c.why) << c.name;
    }
    kvt::FollowState read;
    std::string why;
    EXPECT_TRUE(kvt::readFollowStateFile(at + "good.follow.json", read, why)) << why;
    EXPECT_EQ(read.jobs, state.jobs);
}
#endif

// A sequence taken up from a follow state stands where the state says.
TEST(FarmTask, ASequenceTakenUpFromAStateGivesThatState) {
    struct Silent : kvt::FarmVoice {
        void info(const std::string&) override {}
        void warning(const std::string&) override {}
        void error(const std::string&) override {}
        void beginWaits() override {}
        void endWaits() override {}
        bool waitUnlessStopped(unsigned int) override { return true; }
    } voice;
    kvt::Request request;
    kvt::RenderRecord record(request.settings, 0);
    kvt::ReportFiles files("", "", 5000, {});
    kvt::SlurmSequence sequence(request, record, files, voice);
    kvt::FollowState state;
    state.submission.jobName = "kvt:shot.scene:1-3";
    state.jobs = {7};
    state.frames = {{1, "1.log", 7, 0, 1, -1, false},
                    {2, "2.log", 7, 0, 1, 0, false},
                    {3, "3.log", 7, 0, 2, 1, true}};
    sequence.takeUp(state);
    EXPECT_EQ(kvt::followStateJson(sequence.followState()), kvt::followStateJson(state));
}

}  // namespace
