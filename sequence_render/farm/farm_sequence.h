// KVT's sequence on a Slurm cluster, apart from the host: the frames submitted as job arrays,
// followed through the queue and their logs, guarded, retried and reported. It speaks through
// a FarmVoice and calls no host function but in run() (farm_render.cpp), which prepares the
// scene, submits, follows and concludes the call.
#ifndef BRELT_SEQUENCE_RENDER_FARM_SEQUENCE_H
#define BRELT_SEQUENCE_RENDER_FARM_SEQUENCE_H

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "farm_limits.h"
#include "farm_state.h"
#include "farm_voice.h"
#include "host_api.h"
#include "os_services.h"
#include "report/render_record.h"
#include "report/report_files.h"
#include "request/request.h"
#include "slurm/slurm_words.h"
#include "watch/render_watch.h"

namespace kvt {

// One frame of the range, from its first submission to its decision.
struct FarmFrame {
    enum class Phase {
        queued,   // submitted, not yet seen running
        running,  // its log is watched
        ending,   // a guard failed it; its task is being cancelled
        decided,
    };
    Phase phase = Phase::queued;
    FrameRecord record;       // its attempts so far
    long long index = 0;      // its task's index in every array: frame - first
    long long job = 0;        // the array of its current attempt
    Attempt attempt;          // the current attempt
    double endingSince = 0;   // when its task was asked to end (Phase::ending)
    double queuedSince = 0;   // when its current attempt was submitted
    double notRunningAt = 0;  // the last moment the queue showed its task not yet running
    RenderWatch watch;
    std::unique_ptr<RenderWatcher> watcher;  // from the moment it is seen running
    // -framesPerTask: the frame its task renders just before it (null for a task's first),
    // and whether its task ends with it
    FarmFrame* before = nullptr;
    bool lastOfTask = true;
};

class SlurmSequence {
  public:
    SlurmSequence(const Request& request, RenderRecord& record, ReportFiles& files,
                  FarmVoice& voice)
        : request_(request), record_(record), files_(files), voice_(voice), os_(frame::os()) {}

    MStatus run();
    MStatus failed(const std::string& why, const char* state) {
        fail(why, state);
        return MStatus::kFailure;
    }

    // Where the sequence stands, for a follower to go on from.
    FollowState followState() const;
    // Takes up a submitted sequence from where `state` says it stands: the frames the record
    // holds decided, every other frame queued.
    void takeUp(const FollowState& state);

    enum class Ending { finished, framesFailed, failed };
    // Follows the submitted frames to the end of the sequence, the report finished and the
    // summary said; `finished` runs once the sequence has rendered to its end (the host moves
    // its time there). failed: stopped, interrupted, or unable to go on, the error line said.
    Ending followToTheEnd(const std::function<void()>& finished);
    // The state a stop at the voice's word leaves the sequence in: "interrupted" (Ctrl-C in
    // the host), or "cancelled" (a follower told to end).
    void stopsAs(const char* state) { stopState_ = state; }
    // Stopped before following: every task cancelled, the call failed with what completed.
    void stop() { interrupted(); }

  private:
    using Key = std::pair<long long, long long>;  // (job, index)

    double secondsSinceStart() const {
        return toMilliseconds((os_.nowMilliseconds() - startedAt_) / 1000.0);
    }
    enum class Followed { toTheEnd, stopped, failed };
    Followed follow();
    // In the host: the frames to submit, from `first`, each one's stale log removed; the
    // submission as the request and the saved `sceneFile` describe it; the array size the
    // cluster allows; and, after the submission, the sequence followed here to its end or
    // handed to a follower program.
    void planFrames(int first, long long count);
    void describeSubmission(const std::string& sceneFile, int first);
    void readArrayLimit();
    MStatus followHere();
    MStatus handOver();
    // The end at once, nothing left to render: the report finished, the call a success;
    // `rendered`: every frame done before, the host's time moved past the last.
    MStatus finishedAtOnce(bool rendered);
    // The host's time past the last frame, as after rendering to it (none past the largest).
    void timePastTheEnd();
    void saveFollowState();
    // Ends the call as failed: the report finished in `state`, the error line shown.
    void fail(const std::string& why, const char* state);
    bool submit(const std::vector<FarmFrame*>& frames);
    bool submitArray(const std::vector<FarmFrame*>& frames, std::size_t begin, std::size_t end,
                     long long firstFrame);
    bool submitChunks(const std::vector<FarmFrame*>& frames);
    bool sbatch(const farm::Submission& submission, const std::vector<long long>& indices,
                long long& job);
    void place(FarmFrame& frame, long long job, long long index);
    void goAlone(FarmFrame& frame, std::vector<FarmFrame*>& retry);
    // `stoppable`: a stop asked while squeue runs ends it at once (while following, not
    // while a stop cancels and confirms); `limit`: how long squeue may take.
    bool readQueue(const std::vector<long long>& jobs, std::map<Key, farm::TaskState>& tasks,
                   bool stoppable = false,
                   unsigned int limitMilliseconds = farm::kSlurmCallMilliseconds);
    std::vector<long long> activeJobs() const;
    std::vector<long long> followedJobs() const;
    void endTaskFirst(FarmFrame& frame, Outcome outcome, const std::string& why, double now);
    bool cancel(const std::vector<std::string>& ids, std::string& why);
    bool cancelAllAndConfirm(std::string& trouble);
    void cancelAllOrSay();
    void settleTasks();
    void followLingering(const std::map<Key, farm::TaskState>& tasks, double now);
    void noteExit(int frame, const farm::TaskState& task);
    void sayWhatWaits(const std::map<Key, farm::TaskState>& tasks);
    double renderStart(const FarmFrame& frame, const farm::TaskState* task, double now) const;
    void followTask(FarmFrame& frame, const farm::TaskState* task, double now,
                    std::vector<FarmFrame*>& retry);
    // A queued frame: timed out in the queue, started, or still waiting; whether to look on
    // at it as running.
    bool followQueued(FarmFrame& frame, const farm::TaskState* task, bool ended, double now,
                      std::vector<FarmFrame*>& retry);
    // A running frame: its log looked at, the attempt ended when decided or its task gone.
    void followRunning(FarmFrame& frame, const farm::TaskState* task, bool ended, double now,
                       std::vector<FarmFrame*>& retry);
    void endAttempt(FarmFrame& frame, Outcome outcome, std::vector<FarmFrame*>& retry);
    // Stopped while following: every task cancelled, the frames running recorded as
    // interrupted, and the call failed with what completed.
    void interrupted();
    std::string completedFrames() const;

    const Request& request_;
    RenderRecord& record_;
    ReportFiles& files_;
    FarmVoice& voice_;
    frame::OsServices& os_;
    const FarmLimits limits_ = farmLimits();
    double startedAt_ = 0;  // on the OS services' clock
    double queueAskedAt_ = 0;
    double submittedAt_ = 0;  // when the last call of sbatch was made  // when the answer of squeue
                              // being read was asked for
    double wallStart_ = 0;    // the same moment by the wall clock
    const char* stopState_ = "interrupted";
    farm::Submission submission_;
    std::vector<FarmFrame> frames_;
    std::vector<long long> jobs_;                          // every array submitted, in order
    long long maxArraySize_ = farm::kDefaultMaxArraySize;  // the cluster's
    bool warnedAboutQueue_ = false;
    bool failedForGood_ = false;  // a frame failed after its last attempt
    // Tasks whose log reported completion and that still ran: their frame, and until when
    // they may run before they are cancelled.
    std::map<Key, std::pair<int, double>> lingering_;
    int pollsWaiting_ = 0;  // polls in a row with frames queued and none running
};

}  // namespace kvt

#endif
