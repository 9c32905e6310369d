/*
 * Builds a one-line account of a farm sequence from a snapshot of its report, follow state, queue
 * answer and follower condition. The report's verdicts are counted first; followed frames it has
 * not decided are then sorted by their own log and, failing that, by the queue. That second step
 * happens only while the report's state is "running"; otherwise such frames count as not rendered.
 * The closing clause depends on the follower and, where it is suspended, silent or gone, names the
 * command to use next.
 */
#include "sequence_standing.h"

#include <algorithm>
#include <vector>

#include "report/plain_number.h"
#include "report/report_files.h"
#include "report/wording.h"
#include "slurm/slurm_words.h"
#include "watch/render_watch.h"

namespace kvt {
namespace {

struct Counts {
    long long completed = 0, failed = 0, running = 0, queued = 0, ended = 0, unknown = 0,
              notRendered = 0;
};

// What happens to a frame the report has not decided, as the queue and its log say.
void countUndecided(const FollowedFrame& frame, const std::vector<bool>& decidedFrames,
                    const QueueAnswer& queue, Counts& counts) {
    // Only the log path is set; the other watch settings keep their defaults. The log is asked
    // before the queue, so a finished frame counts as completed even when the queue could not be
    // read.
    RenderWatch watch;
    watch.log = frame.log;
    std::vector<std::string> lines;
    if (logSaysCompleted(watch, lines)) {
        ++counts.completed;
        return;
    }
    if (!queue.read) {
        ++counts.unknown;
        return;
    }
    const auto task = queue.tasks.find({frame.job, frame.index});
    // A task missing from the answer is treated like one that ended: nothing more is coming from
    // it, yet neither report nor log has settled the frame.
    if (task == queue.tasks.end() || task->second.ended()) {
        ++counts.ended;
        return;
    }
    // a later frame of a running task waits for the one before it
    const bool itsTurn = frame.before < 0 || decidedFrames[static_cast<std::size_t>(frame.before)];
    // Say places 0 and 1 share a running task and place 1 has before = 0: until the report decides
    // place 0, that one counts as running and place 1 as queued; afterwards place 1 counts as
    // running.
    ++(task->second.running() && itsTurn ? counts.running : counts.queued);
}

std::string counted(long long count, const std::string& what) {
    return std::to_string(count) + " " + what;
}

}  // namespace

std::string standingLine(const std::string& reportPath, const RenderRecord& record,
                         const FollowState& state, const QueueAnswer& queue,
                         FollowerCondition follower, double wallNow) {
    Counts counts;
    counts.completed = record.completedCount() + static_cast<long long>(record.carriedOver.size());
    counts.failed = static_cast<long long>(record.failed().size());
    // which of the followed frames the report has decided, by their place in the state
    std::vector<bool> decided(state.frames.size(), false);
    // This pass must fill the whole vector before any counting, because countUndecided looks up
    // the place of another frame in it. A frame that is in the report but neither completed nor
    // failed stays undecided.
    for (std::size_t n = 0; n < state.frames.size(); ++n) {
        const int number = state.frames[n].frame;  // the report's frames are in frame order
        const auto found = std::lower_bound(
            record.frames.begin(), record.frames.end(), number,
            [](const FrameRecord& frame, int wanted) { return frame.frame < wanted; });
        decided[n] = found != record.frames.end() && found->frame == number &&
                     (found->completed() || found->failed());
    }
    const bool running = record.state == "running";
    for (std::size_t n = 0; n < state.frames.size(); ++n) {
        if (decided[n]) continue;
        if (running)
            countUndecided(state.frames[n], decided, queue, counts);
        else
            ++counts.notRendered;
    }
    std::string line =
        "KVT: " + framesAskedText(record) + " of " + record.scene + " on Slurm (job " +
        farm::jobsText(state.jobs) + ")" + (running ? "" : ", " + record.state) + ": " +
        counted(counts.completed, "completed") + ", " + counted(counts.failed, "failed");
    if (running) {
        line += ", " + counted(counts.running, "running") + ", " + counted(counts.queued, "queued");
        // Ended and unknown never appear together: one needs a queue that was read, the other a
        // queue that was not.
        if (counts.ended > 0) line += ", " + counted(counts.ended, "ended but not yet decided");
        if (counts.unknown > 0)
            line += ", " +
                    counted(counts.unknown,
                            "not known (the Slurm queue could not be read: " + queue.trouble + ")");
    } else if (counts.notRendered > 0) {
        line += ", " + counted(counts.notRendered, "not rendered");
    }
    // a follower that cannot write the report looks stopped: its log says why
    const std::string trouble = followerWriteTrouble(record);
    // The last character is cut so that the sentence can go on; the empty check also keeps size()
    // - 1 from wrapping around.
    if (!trouble.empty()) line += "; its log says: " + trouble.substr(0, trouble.size() - 1);
    const std::string quoted = "\"" + reportPath + "\"";
    const std::string process = "its follower (process " + std::to_string(record.followerPid) + ")";
    const std::string heard = isoTime(record.updatedAt);
    // Tested before the follower's condition, so a report that is no longer running gets no advice
    // to cancel or resume.
    if (!running) return line + "; its follower has ended.";
    // A live process is not enough: followerStopped, given the record and wallNow, must also not
    // count it as stopped.
    if (follower == FollowerCondition::runs && !followerStopped(record, wallNow))
        return line + "; " + process + " runs, last heard of at " + heard + ".";
    if (follower == FollowerCondition::runs)
        return line + "; " + process + " runs but has not updated the report since " + heard +
               ": KVT -cancel " + quoted + " ends it and what it left on the farm.";
    if (follower == FollowerCondition::suspended)
        return line + "; " + process + " is suspended (stopped by a signal) since " + heard +
               ": KVT -cancel " + quoted + " ends it and what it left on the farm.";
    return line + "; its follower has stopped (it last updated the report at " + heard +
           "): KVT -cancel " + quoted + " ends what it left on the farm, then KVT -resume " +
           quoted + " renders the frames not completed.";
}

}  // namespace kvt
