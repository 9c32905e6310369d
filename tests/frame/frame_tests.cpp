// The frame's shared helpers against the stand-in host: finding a node by name and the
// flag-reading convention.
#include <gtest/gtest.h>

#include "api/api_access.h"
#include "find_node.h"
#include "flag_reading.h"
#include "os_services.h"
#include "session.h"

namespace {

class FrameHelpers : public ::testing::Test {
  protected:
    hostsim::Session session;
};

TEST_F(FrameHelpers, FindNodeByNameLeavesTheHandleAloneWhenNothingMatches) {
    session.scene().createNode("transform", "first");
    MObject node;
    EXPECT_FALSE(frame::findNodeByName("", node));
    EXPECT_TRUE(node.isNull());
    EXPECT_FALSE(frame::findNodeByName("missing", node));
    EXPECT_TRUE(node.isNull());
    ASSERT_TRUE(frame::findNodeByName("first", node));
    const MObject found = node;
    EXPECT_FALSE(frame::findNodeByName("missing", node));
    EXPECT_EQ(MObjectAccess::id(node), MObjectAccess::id(found));
}

TEST_F(FrameHelpers, FindNodeByNameTakesThePatternsFirstMatch) {
    session.scene().createNode("transform", "fluid1");
    session.scene().createNode("transform", "fluid2");
    MObject node;
    ASSERT_TRUE(frame::findNodeByName("fluid*", node));
    EXPECT_EQ(session.scene().find(MObjectAccess::id(node))->name, "fluid1");
}

TEST_F(FrameHelpers, FindNodeByNameDoesNotSearchChildNamespaces) {
    session.scene().createNode("transform", "ns:inner:fluid1");
    MObject node;
    EXPECT_FALSE(frame::findNodeByName("ns:fluid1", node));
    EXPECT_TRUE(frame::findNodeByName("ns:inner:fluid1", node));
}

TEST(FlagReading, ReadsEitherNameInAnyPositionAndKeepsTheValueWhenItCannotRead) {
    const MArgList args = MArgListAccess::make({{"positional", false},
                                                {"-endFrame", true},
                                                {"12", false},
                                                {"-s", true},
                                                {"many", false},
                                                {"-log", true}});
    int endFrame = 0;
    int status = 5;
    MString logPath("unchanged");
    double absent = 1.5;
    EXPECT_TRUE(frame::readFlag(args, "ef", "endFrame", endFrame));
    EXPECT_EQ(endFrame, 12);
    EXPECT_TRUE(frame::readFlag(args, "s", "status", status));
    EXPECT_EQ(status, 5);  // "many" is no integer
    EXPECT_TRUE(frame::readFlag(args, "log", "logPath", logPath));
    EXPECT_STREQ(logPath.asChar(), "unchanged");  // the value is missing
    EXPECT_FALSE(frame::readFlag(args, "x", "absent", absent));
    EXPECT_EQ(absent, 1.5);
}

TEST(FlagReading, ARepeatableFlagGivesEveryUseInOrder) {
    const MArgList args = MArgListAccess::make({{"-ew", true},
                                                {"Error:", false},
                                                {"-x", true},
                                                {"1", false},
                                                {"-errorWord", true},
                                                {"Fatal", false},
                                                {"-ew", true}});  // a last use without a value
    EXPECT_EQ(frame::readRepeatedFlag(args, "ew", "errorWord"),
              (std::vector<std::string>{"Error:", "Fatal"}));
    EXPECT_TRUE(frame::readRepeatedFlag(args, "q", "absent").empty());
}

// Without a host clock, a long sleep is made of slices of at most 100 ms, each followed by the
// interrupt check, so that an interrupt ends it within a slice.
TEST(OsServices, ASleepAsksForInterruptsEveryHundredMilliseconds) {
    int asked = 0;
    auto neverInterrupted = [](void* count) {
        ++*static_cast<int*>(count);
        return false;
    };
    EXPECT_FALSE(frame::os().sleepUnlessInterrupted(1000, neverInterrupted, &asked));
    EXPECT_EQ(asked, 10);
    int left = 3;
    auto interruptedOnTheThirdCheck = [](void* countdown) {
        return --*static_cast<int*>(countdown) == 0;
    };
    EXPECT_TRUE(frame::os().sleepUnlessInterrupted(60000, interruptedOnTheThirdCheck, &left));
    EXPECT_EQ(left, 0);
}

#if defined(_WIN32)
TEST(OsServices, RunningAProgramIsRefusedWithAReason) {
    const frame::ProgramRun run = frame::os().runProgram({"sbatch"}, "");
    EXPECT_FALSE(run.started);
    EXPECT_EQ(run.failure, "running sbatch is not available on this platform");
}
#else
// Words reach the program whole, with no shell between; a missing program is told apart; a
// program that stops reading its input early does not end the caller.
TEST(OsServices, AProgramRunsWithItsWordsAsTheyAre) {
    const frame::ProgramRun echo =
        frame::os().runProgram({"printf", "[%s]", "a b", "$HOME", "`id`", "'\"", ""}, "");
    ASSERT_TRUE(echo.started) << echo.failure;
    EXPECT_EQ(echo.output, "[a b][$HOME][`id`]['\"][]");
    EXPECT_EQ(echo.exitCode, 0);

    const frame::ProgramRun failing =
        frame::os().runProgram({"sh", "-c", "echo no >&2; exit 3"}, "");
    EXPECT_EQ(failing.exitCode, 3);
    EXPECT_EQ(failing.errors, "no\n");

    const frame::ProgramRun missing = frame::os().runProgram({"brelt-no-such-program"}, "");
    EXPECT_FALSE(missing.started);
    EXPECT_TRUE(missing.notFound);

    // a program that does not answer in time is ended, and the run says so
    const frame::ProgramRun hung = frame::os().runProgramWithin({"sleep", "600"}, "", 300);
    EXPECT_TRUE(hung.started);
    EXPECT_TRUE(hung.timedOut);
    EXPECT_EQ(hung.failure, "sleep did not answer within 300 ms and was ended");
    EXPECT_FALSE(echo.timedOut);
    // nor one whose caller asks to stop: it is ended at the ask, long before its limit
    int asked = 0;
    const frame::ProgramRun stopped = frame::os().runProgramUnless(
        {"sleep", "600"}, "", 600000, [](void* count) { return ++*static_cast<int*>(count) > 2; },
        &asked);
    EXPECT_TRUE(stopped.stopped);
    EXPECT_FALSE(stopped.timedOut);
    EXPECT_EQ(stopped.failure, "sleep was ended: its caller stopped");
    EXPECT_EQ(asked, 3);

    const frame::ProgramRun reader =
        frame::os().runProgram({"head", "-c", "3"}, std::string(4 << 20, 'x'));
    EXPECT_EQ(reader.output, "xxx");
    EXPECT_EQ(reader.exitCode, 0);
}
#endif

}  // namespace
