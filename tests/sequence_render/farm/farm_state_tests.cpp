// The follow state a detached sequence's follower goes on from, and a sequence taken up from
// it, without a cluster.
#include "farm/farm_sequence.h"
#include "farm/farm_state.h"

#include <gtest/gtest.h>

#include <string>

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
