/*
 * Checks the one-line summary of where a detached sequence stands, and the write failures read
 * from its follower's log. A fixture builds three inputs that must agree: the report's decided
 * frames, the follow state that ties each frame to a job, index and log, and the queue's answer.
 * The tests pass these to standingLine with a follower condition and a wall-clock time as plain
 * arguments, so no Slurm or real process takes part. Only the log files are real, written into a
 * test folder before the calls that read them.
 */
#include "farm/sequence_standing.h"

#include <gtest/gtest.h>

#include <fstream>

#include "report/plain_number.h"
#include "report/report_files.h"
#include "test_folder.h"

namespace {

using kvt::FollowerCondition;

// Frames 1-6 of job 7, one task each: 1 completed and 2 failed in the report; in the queue 3
// runs, 4 waits, 5 has gone; 6 has gone too, but its log says it completed.
struct Sequence {
    kvt::RenderRecord record;
    // Links a frame to its queue entry by job and index, and to the log that can settle it once
    // the task has gone.
    kvt::FollowState state;
    kvt::QueueAnswer queue;
};

// The outcome is set on the frame's single attempt; nothing is set on the frame itself.
kvt::FrameRecord decided(int frame, kvt::Outcome outcome) {
    kvt::FrameRecord record;
    record.frame = frame;
    record.attempts.emplace_back();
    record.attempts.back().outcome = outcome;
    return record;
}

Sequence sixFrames(const std::filesystem::path& folder) {
    Sequence s;
    s.record.scene = "shot.scene";
    s.record.firstFrame = 1;
    s.record.lastFrame = 6;
    s.record.detached = true;
    s.record.followerPid = 4321;
    s.record.updatedAt = 1800000000.0;
    s.record.frames = {decided(1, kvt::Outcome::completed), decided(2, kvt::Outcome::errorInLog)};
    s.state.jobs = {7};
    for (int frame = 1; frame <= 6; ++frame) {
        kvt::FollowedFrame followed;
        followed.frame = frame;
        followed.log = (folder / ("shot." + std::to_string(frame) + ".log")).string();
        followed.job = 7;
        // Task indexes count from 0 while frames count from 1, so frame 3 is task {7, 2} in the
        // queue below.
        followed.index = frame - 1;
        s.state.frames.push_back(followed);
    }
    // The temporary stream closes at the end of this statement, so the line is on disk before a
    // test reads it. Frame 5 gets no log, which leaves it undecided.
    std::ofstream(s.state.frames[5].log) << "frame 6 completed\n";
    // With the queue marked as read, the absence of frames 5 and 6 from the tasks means they have
    // left it, not that their standing is unknown.
    s.queue.read = true;
    s.queue.tasks[{7, 2}] = {7, 2, "RUNNING", "None", 0};
    s.queue.tasks[{7, 3}] = {7, 3, "PENDING", "Resources", 0};
    return s;
}

// One line that says where the sequence stands, and of a follower that no longer follows it,
// what works.
TEST(SequenceStanding, OneLineSaysWhatEachFrameAndTheFollowerAreDoing) {
    const std::filesystem::path folder = freshTestFolder("standing");
    // Completed is 2 because frame 1 comes from the report and frame 6 from its log.
    const std::string counts =
        "KVT: frames 1-6 of shot.scene on Slurm (job 7): 2 completed, 1 failed, 1 running, 1 "
        "queued, 1 ended but not yet decided; ";
    const std::string heard = kvt::isoTime(1800000000.0);
    const struct {
        FollowerCondition follower;
        // The report was last updated at 1800000000, so 5 s later a running follower counts as
        // current and 500 s later as silent. The suspended and gone cases stay at 5 s, so their
        // wording comes from the condition and not from the report's age.
        double wallNow;
        std::string said;
    } cases[] = {
        {FollowerCondition::runs, 1800000005.0,
         counts + "its follower (process 4321) runs, last heard of at " + heard + "."},
        {FollowerCondition::runs, 1800000500.0,
         counts + "its follower (process 4321) runs but has not updated the report since " + heard +
             ": KVT -cancel \"r.json\" ends it and what it left on the farm."},
        {FollowerCondition::suspended, 1800000005.0,
         counts + "its follower (process 4321) is suspended (stopped by a signal) since " + heard +
             ": KVT -cancel \"r.json\" ends it and what it left on the farm."},
        {FollowerCondition::gone, 1800000005.0,
         counts + "its follower has stopped (it last updated the report at " + heard +
             "): KVT -cancel \"r.json\" ends what it left on the farm, then KVT -resume "
             "\"r.json\" renders the frames not completed."},
    };
    const Sequence s = sixFrames(folder);
    for (const auto& c : cases)
        EXPECT_EQ(kvt::standingLine("r.json", s.record, s.state, s.queue, c.follower, c.wallNow),
                  c.said);
}

TEST(SequenceStanding, AQueueThatCannotBeReadAndAnEndedSequenceSayWhatIsKnown) {
    Sequence s = sixFrames(freshTestFolder("standing"));
    // Drops the tasks, so frames 3, 4 and 5 become not known; frame 6 still counts as completed,
    // since its log needs no queue.
    s.queue = kvt::QueueAnswer();
    s.queue.trouble = "squeue did not answer within 30 s and was ended";
    EXPECT_EQ(kvt::standingLine("r.json", s.record, s.state, s.queue, FollowerCondition::runs,
                                1800000005.0),
              "KVT: frames 1-6 of shot.scene on Slurm (job 7): 2 completed, 1 failed, 0 running, "
              "0 queued, 3 not known (the Slurm queue could not be read: squeue did not answer "
              "within 30 s and was ended); its follower (process 4321) runs, last heard of at " +
                  kvt::isoTime(1800000000.0) + ".");
    // Once the record has an end state, only the report counts: frame 6 falls back to not
    // rendered, making 4 with frames 3 to 5, and the queue trouble is no longer mentioned.
    s.record.state = "cancelled";
    EXPECT_EQ(kvt::standingLine("r.json", s.record, s.state, s.queue, FollowerCondition::gone,
                                1800000005.0),
              "KVT: frames 1-6 of shot.scene on Slurm (job 7), cancelled: 1 completed, 1 failed, "
              "4 not rendered; its follower has ended.");
}

// A follower that cannot write the report looks stopped from outside; what its log says of
// the writes that failed since the report's last update is told with the line.
TEST(SequenceStanding, AReportTheFollowerCouldNotWriteIsToldFromItsLog) {
    const std::filesystem::path folder = freshTestFolder("standing");
    Sequence s = sixFrames(folder);
    s.record.followerLog = (folder / "r.json.follower.log").string();
    const std::string failed = "the report was not written: cannot write r.json: File too large.";
    // These moments lie on either side of the report's last update, which decides whether a logged
    // failure still matters.
    const std::string before = kvt::isoTime(1800000000.0 - 30);
    const std::string after = kvt::isoTime(1800000000.0 + 12);
    const struct {
        std::string log;
        std::string trouble;
    } cases[] = {
        {after + " KVT: frame 2 completed in 1.0 s\n", ""},
        {before + " Warning: KVT: " + failed + "\n", ""},  // written again since
        {before + " Warning: KVT: " + failed + "\n" + after + " Warning: KVT: " + failed + "\n" +
             after + " KVT: frame 3 completed in 1.0 s\n",
         failed},
    };
    for (const auto& c : cases) {
        // Each case replaces the log, and the last one, with a failure after the update, stays on
        // disk for the standing line checked below.
        std::ofstream(s.record.followerLog, std::ios::trunc) << c.log;
        EXPECT_EQ(kvt::followerWriteTrouble(s.record), c.trouble) << c.log;
    }
    // The message loses its final full stop here because the line goes on after it with a
    // semicolon.
    EXPECT_NE(kvt::standingLine("r.json", s.record, s.state, s.queue, FollowerCondition::runs,
                                1800000500.0)
                  .find("; its log says: " + failed.substr(0, failed.size() - 1) +
                        "; its follower (process 4321) runs but has not updated the report"),
              std::string::npos);
}

}  // namespace
