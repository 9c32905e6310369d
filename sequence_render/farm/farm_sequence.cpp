#include "farm_sequence.h"

#include <algorithm>

#include "report/paths.h"
#include "report/wording.h"

namespace kvt {
namespace {

constexpr unsigned int kConfirmPollMilliseconds = 200;
// how long a cancel waits on the queue before it cancels whole arrays instead
constexpr unsigned int kFirstLookMilliseconds = 5000;
// While nothing of the call runs, a line on the waiting frames every this many polls (a
// minute at the default interval).
constexpr int kPollsPerWaitingLine = 12;

}  // namespace

// The submitted frames polled until each is decided, or until a failure stops the sequence
// (-onFailure stop), with the retries submitted as they come; no host call in it.
SlurmSequence::Followed SlurmSequence::follow() {
    std::size_t undecided = 0;
    for (const FarmFrame& frame : frames_)
        undecided += frame.phase == FarmFrame::Phase::decided ? 0 : 1;
    while (undecided > 0) {
        if (voice_.waitUnlessStopped(request_.watch.pollMilliseconds)) return Followed::stopped;
        if (record_.detached) files_.keepAlive(record_);
        std::map<Key, farm::TaskState> tasks;
        queueAskedAt_ = os_.nowMilliseconds();
        if (!readQueue(followedJobs(), tasks, true)) continue;
        const double now = os_.nowMilliseconds();
        std::vector<FarmFrame*> retry;
        for (FarmFrame& frame : frames_) {
            if (frame.phase == FarmFrame::Phase::decided) continue;
            const auto found = tasks.find({frame.job, frame.index});
            followTask(frame, found == tasks.end() ? nullptr : &found->second, now, retry);
            if (frame.phase == FarmFrame::Phase::decided) --undecided;
        }
        followLingering(tasks, now);
        sayWhatWaits(tasks);
        if (failedForGood_ && request_.stopOnFailure()) {
            if (undecided > 0)
                voice_.info(
                    "KVT: a frame failed; the frames still on the farm are cancelled "
                    "(-onFailure stop).");
            record_.state = "stopped";
            break;
        }
        if (retry.empty()) continue;
        if (!submit(retry)) return Followed::failed;
        if (record_.detached) saveFollowState();
    }
    settleTasks();
    return Followed::toTheEnd;
}

void SlurmSequence::fail(const std::string& why, const char* state) {
    voice_.endWaits();
    record_.state = state;
    record_.endSeconds = secondsSinceStart();
    files_.finish(record_);
    voice_.error("Failure Error : KVT " + why);
}

// What to check when sbatch found no settings of a cluster (none in SLURM_CONF or /etc/slurm).
static std::string settingsHint(const std::string& errors) {
    if (errors.find("configuration") == std::string::npos) return "";
    return " Check that SLURM_CONF names the cluster's slurm.conf (for a private cluster: "
           "hostsim/farm/start_cluster.sh DIR, then SLURM_CONF=DIR/slurm.conf).";
}

// These frames (ascending) as job arrays. Slurm takes task indices below its MaxArraySize, so
// a longer run goes as several arrays, each counted from its own first frame; with
// -maxRunning each waits for the one before, so that the limit holds across them. On a
// refusal, the arrays already submitted are cancelled: nothing stays queued for a call that
// failed.
bool SlurmSequence::submit(const std::vector<FarmFrame*>& frames) {
    for (const FarmFrame* frame : frames)  // a further attempt starts from no log, as the first
        if (!frame->record.attempts.empty()) os_.removeFile(frame->record.log.c_str());
    // array k counts from the call's first frame + k * MaxArraySize, so that a range that fits
    // in one array keeps its task indices as frame - first
    const long long base = submission_.firstFrame;
    for (std::size_t begin = 0, end = 0; begin < frames.size(); begin = end) {
        const long long block = (frames[begin]->record.frame - base) / maxArraySize_;
        while (end < frames.size() && (frames[end]->record.frame - base) / maxArraySize_ == block)
            ++end;
        if (!submitArray(frames, begin, end, base + block * maxArraySize_)) return false;
    }
    return true;
}

bool SlurmSequence::submitArray(const std::vector<FarmFrame*>& frames, std::size_t begin,
                                std::size_t end, long long firstFrame) {
    farm::Submission submission = submission_;
    submission.firstFrame = firstFrame;
    std::vector<long long> indices;
    for (std::size_t i = begin; i < end; ++i)
        indices.push_back(frames[i]->record.frame - submission.firstFrame);
    long long job = 0;
    if (!sbatch(submission, indices, job)) return false;
    for (std::size_t i = begin; i < end; ++i)
        place(*frames[i], job, frames[i]->record.frame - submission.firstFrame);
    return true;
}

// -framesPerTask N: each task renders N consecutive frames of the sequence, one after
// another; the tasks go as arrays of at most MaxArraySize tasks, indices from 0.
bool SlurmSequence::submitChunks(const std::vector<FarmFrame*>& frames) {
    const std::size_t perTask = static_cast<std::size_t>(request_.settings.farm.framesPerTask);
    const std::size_t perArray = perTask * static_cast<std::size_t>(maxArraySize_);
    for (std::size_t begin = 0; begin < frames.size(); begin += perArray) {
        const std::size_t end = std::min(frames.size(), begin + perArray);
        farm::Submission submission = submission_;
        std::vector<long long> indices;
        for (std::size_t first = begin; first < end; first += perTask) {
            indices.push_back(static_cast<long long>(indices.size()));
            submission.chunks.emplace_back();
            for (std::size_t n = first; n < std::min(end, first + perTask); ++n)
                submission.chunks.back().push_back(frames[n]->record.frame);
        }
        long long job = 0;
        if (!sbatch(submission, indices, job)) return false;
        for (std::size_t n = begin; n < end; ++n) {
            FarmFrame& frame = *frames[n];
            place(frame, job, static_cast<long long>((n - begin) / perTask));
            const bool first = (n - begin) % perTask == 0;
            frame.before = first ? nullptr : frames[n - 1];
            frame.lastOfTask = (n - begin) % perTask == perTask - 1 || n + 1 == end;
        }
    }
    return true;
}

// Submits one array; false, after everything submitted before is cancelled and the call has
// failed, when Slurm refuses it.
bool SlurmSequence::sbatch(const farm::Submission& submission,
                           const std::vector<long long>& indices, long long& job) {
    farm::Submission waiting = submission;
    waiting.after = waiting.maxRunning > 0 && !jobs_.empty() ? jobs_.back() : 0;
    submittedAt_ = os_.nowMilliseconds();  // its tasks may start before sbatch answers
    const frame::ProgramRun sbatch = os_.runProgramWithin(
        farm::sbatchWords(waiting, indices), farm::kTaskScript, farm::kSubmitMilliseconds);
    std::string refusal;
    if (!sbatch.started)
        refusal = sbatch.notFound ? "-farm slurm needs sbatch, and it is not on the path "
                                    "(Debian: slurm-client)."
                                  : "cannot run sbatch: " + sbatch.failure + ".";
    else if (sbatch.timedOut)
        refusal = "-farm slurm: " + sbatch.failure + "; a job it may have submitted is named " +
                  submission.jobName + ".";
    else if (sbatch.exitCode != 0)
        refusal = "-farm slurm: sbatch could not submit the job: " +
                  (sbatch.errors.empty() ? "exit status " + std::to_string(sbatch.exitCode)
                                         : farm::complaint(sbatch.errors)) +
                  "." + settingsHint(sbatch.errors);
    else if (!farm::parseJobId(sbatch.output, job))
        refusal = "-farm slurm: sbatch gave no job id (it answered \"" +
                  farm::complaint(sbatch.output) + "\").";
    if (!refusal.empty()) {
        cancelAllOrSay();
        fail(refusal, "stopped");
        return false;
    }
    jobs_.push_back(job);
    return true;
}

// A frame's new attempt, rendered by task `index` of array `job`.
void SlurmSequence::place(FarmFrame& frame, long long job, long long index) {
    frame.job = job;
    frame.index = index;
    frame.phase = FarmFrame::Phase::queued;
    frame.watcher.reset();
    frame.attempt = Attempt();
    frame.attempt.number = static_cast<int>(frame.record.attempts.size()) + 1;
    frame.attempt.job = farm::TaskState{job, index, "", "", 0}.id();
    frame.queuedSince = os_.nowMilliseconds();
    frame.notRunningAt = submittedAt_;
    frame.before = nullptr;
    frame.lastOfTask = true;
}

// A frame whose task ended before reaching it goes again, alone, its attempt still to come.
void SlurmSequence::goAlone(FarmFrame& frame, std::vector<FarmFrame*>& retry) {
    voice_.info("KVT: frame " + std::to_string(frame.record.frame) +
                " goes to the farm again on its own: its task ended before reaching "
                "it.");
    retry.push_back(&frame);
}

// False (with one warning for the whole call) while the scheduler does not answer.
bool SlurmSequence::readQueue(const std::vector<long long>& jobs,
                              std::map<Key, farm::TaskState>& tasks, bool stoppable,
                              unsigned int limitMilliseconds) {
    // nothing is decided about a task from an answer that was not read: an error (even
    // "Invalid job id"), or an answer with a line of another form
    auto stopAsked = [](void* voice) { return static_cast<FarmVoice*>(voice)->stopAsked(); };
    const frame::ProgramRun squeue = os_.runProgramUnless(
        farm::squeueWords(jobs), "", limitMilliseconds, stoppable ? +stopAsked : nullptr, &voice_);
    if (squeue.stopped) return false;  // the stop that follows says why
    std::vector<farm::TaskState> read;
    if (!squeue.started || squeue.exitCode != 0 || !farm::parseQueueAnswer(squeue.output, read)) {
        if (!warnedAboutQueue_)
            voice_.warning("KVT: the Slurm queue could not be read (" +
                           (!squeue.started || squeue.timedOut ? squeue.failure
                            : squeue.exitCode != 0
                                ? farm::complaint(squeue.errors)
                                : "squeue answered \"" + farm::complaint(squeue.output) + "\"") +
                           "); still waiting.");
        warnedAboutQueue_ = true;
        return false;
    }
    for (const farm::TaskState& task : read) tasks[{task.job, task.index}] = task;
    return true;
}

std::vector<long long> SlurmSequence::activeJobs() const {
    std::vector<long long> active;
    for (const long long job : jobs_)
        for (const FarmFrame& frame : frames_)
            if (frame.phase != FarmFrame::Phase::decided && frame.job == job) {
                active.push_back(job);
                break;
            }
    return active;
}

// The arrays that hold a frame not decided or a task still given time to exit.
std::vector<long long> SlurmSequence::followedJobs() const {
    std::vector<long long> jobs = activeJobs();
    for (const auto& entry : lingering_)
        if (std::find(jobs.begin(), jobs.end(), entry.first.first) == jobs.end())
            jobs.push_back(entry.first.first);
    return jobs;
}

bool SlurmSequence::cancel(const std::vector<std::string>& ids, std::string& why) {
    std::vector<std::string> words = {"scancel"};
    words.insert(words.end(), ids.begin(), ids.end());
    const frame::ProgramRun scancel = os_.runProgramWithin(words, "", farm::kSlurmCallMilliseconds);
    if (scancel.started && scancel.exitCode == 0) return true;
    why = scancel.started && !scancel.timedOut ? farm::complaint(scancel.errors) : scancel.failure;
    voice_.warning("KVT: scancel failed (" + why + ").");
    return false;
}

// Cancels every task of the call's arrays that the queue does not show ended, and waits until
// it does; false, with what went wrong, when the queue had not shown them all ended after
// its confirmation limit. Only the queue confirms a cancel: scancel's answer alone does not.
bool SlurmSequence::cancelAllAndConfirm(std::string& trouble) {
    if (jobs_.empty()) return true;
    const double until = os_.nowMilliseconds() + limits_.confirmMilliseconds;
    // what is left, to cancel only that; a queue slow to answer is not waited on for long
    std::map<Key, farm::TaskState> tasks;
    std::vector<std::string> ids;
    if (readQueue(jobs_, tasks, false, kFirstLookMilliseconds)) {
        for (const auto& entry : tasks)
            if (!entry.second.ended()) ids.push_back(entry.second.id());
        if (ids.empty()) return true;
    } else {
        for (const long long job : jobs_) ids.push_back(std::to_string(job));
    }
    std::string why;
    const bool asked = cancel(ids, why);
    for (;;) {
        tasks.clear();
        const double left = until - os_.nowMilliseconds();
        bool allEnded =
            left > 0 && readQueue(jobs_, tasks, false,
                                  std::min(farm::kSlurmCallMilliseconds,
                                           static_cast<unsigned int>(std::max(1000.0, left))));
        for (const auto& entry : tasks) allEnded = allEnded && entry.second.ended();
        if (allEnded) return true;
        if (os_.nowMilliseconds() >= until) break;
        os_.sleepMilliseconds(kConfirmPollMilliseconds);
    }
    trouble = asked
                  ? "the queue had not shown them ended after " +
                        std::to_string(static_cast<int>(limits_.confirmMilliseconds / 1000)) + " s"
                  : "scancel: " + why;
    return false;
}

// As cancelAllAndConfirm, with a warning that names what may still run.
void SlurmSequence::cancelAllOrSay() {
    std::string trouble;
    if (cancelAllAndConfirm(trouble)) return;
    voice_.warning("KVT: the tasks of Slurm job " + farm::jobsText(jobs_) +
                   " could not all be cancelled (" + trouble + "); they may still run.");
}

// At the end: a task whose log reported completion gets what is left of its
// grace period to exit (its exit looked at), then everything left is cancelled.
void SlurmSequence::settleTasks() {
    // only the tasks whose logs reported completion are waited for, each to its own deadline;
    // the rest is cancelled at once (a stopped sequence's frames render no further)
    while (!lingering_.empty()) {
        double latest = 0;  // a queue that cannot be read holds nothing back past it
        for (const auto& entry : lingering_) latest = std::max(latest, entry.second.second);
        std::map<Key, farm::TaskState> tasks;
        if (readQueue(followedJobs(), tasks)) followLingering(tasks, os_.nowMilliseconds());
        if (lingering_.empty() || os_.nowMilliseconds() >= latest ||
            voice_.waitUnlessStopped(request_.watch.pollMilliseconds))
            break;
    }
    lingering_.clear();
    cancelAllOrSay();
}

// A task whose log reported completion: once it has ended, its exit is looked at; past its
// grace period it is cancelled (the last sweep confirms it).
void SlurmSequence::followLingering(const std::map<Key, farm::TaskState>& tasks, double now) {
    for (auto entry = lingering_.begin(); entry != lingering_.end();) {
        const auto found = tasks.find(entry->first);
        const bool ended = found == tasks.end() || found->second.ended();
        if (ended && found != tasks.end()) noteExit(entry->second.first, found->second);
        std::string why;
        if (!ended && now >= entry->second.second)
            cancel({farm::TaskState{entry->first.first, entry->first.second, "", "", 0}.id()}, why);
        entry = ended || now >= entry->second.second ? lingering_.erase(entry) : std::next(entry);
    }
}

// A completed frame's task that exited with a failure says so, in a warning and in its
// attempt's reason.
void SlurmSequence::noteExit(int frame, const farm::TaskState& task) {
    if (task.waitStatus == 0) return;
    const auto found =
        std::lower_bound(record_.frames.begin(), record_.frames.end(), frame,
                         [](const FrameRecord& tried, int number) { return tried.frame < number; });
    if (found == record_.frames.end() || found->frame != frame || !found->completed()) return;
    Attempt& last = found->attempts.back();
    last.reason = task.describe();
    voice_.warning("KVT: frame " + std::to_string(frame) + "'s task (" + task.id() + ") ended " +
                   last.reason + " after its log reported completion.");
}

// While frames wait and none runs, a line now and then on how many and why, as Slurm says.
void SlurmSequence::sayWhatWaits(const std::map<Key, farm::TaskState>& tasks) {
    std::map<std::string, int> reasons;
    int waiting = 0;
    for (const FarmFrame& frame : frames_) {
        if (frame.phase == FarmFrame::Phase::running || frame.phase == FarmFrame::Phase::ending) {
            pollsWaiting_ = 0;
            return;
        }
        if (frame.phase != FarmFrame::Phase::queued) continue;
        ++waiting;
        const auto found = tasks.find({frame.job, frame.index});
        if (found != tasks.end()) ++reasons[found->second.reason];
    }
    if (waiting == 0 || ++pollsWaiting_ % kPollsPerWaitingLine != 0) return;
    std::string why;
    for (const auto& [reason, count] : reasons)
        why += (why.empty() ? "" : ", ") + reason + ": " + std::to_string(count);
    voice_.info((
        "KVT: " + std::to_string(waiting) + (waiting == 1 ? " frame waits" : " frames wait") +
        " in the Slurm queue, none of them running" + (why.empty() ? "" : " (" + why + ")") + "."));
}

// One look at a frame that is not decided, given its task as the queue shows it (null: the
// queue no longer holds it).
void SlurmSequence::followTask(FarmFrame& frame, const farm::TaskState* task, double now,
                               std::vector<FarmFrame*>& retry) {
    const bool ended = task == nullptr || task->ended();
    if (frame.phase == FarmFrame::Phase::ending) {
        // a task that does not end when asked is left to the last sweep, which names it
        if (ended || now - frame.endingSince >= limits_.confirmMilliseconds)
            endAttempt(frame, frame.attempt.outcome, retry);
        return;
    }
    if (frame.phase == FarmFrame::Phase::queued && !followQueued(frame, task, ended, now, retry))
        return;
    if (frame.phase == FarmFrame::Phase::running) followRunning(frame, task, ended, now, retry);
}

bool SlurmSequence::followQueued(FarmFrame& frame, const farm::TaskState* task, bool ended,
                                 double now, std::vector<FarmFrame*>& retry) {
    if (!ended && !task->running() && request_.queueTimeoutMilliseconds > 0 &&
        now - frame.queuedSince >= request_.queueTimeoutMilliseconds) {
        frame.attempt.startSeconds = toMilliseconds((now - startedAt_) / 1000.0);
        endTaskFirst(frame, Outcome::notStarted,
                     "still " + task->describe() + " after " +
                         formatDuration(request_.queueTimeoutMilliseconds / 1000.0) +
                         " in the queue; ",
                     now);
        return false;
    }
    if (ended || task->running()) {
        // a frame later in its task's list starts once the one before it has completed there
        const FarmFrame* before = frame.before;
        const bool itsTurn = before == nullptr || (before->job == frame.job &&
                                                   before->phase == FarmFrame::Phase::decided &&
                                                   before->record.completed());
        if (!itsTurn) {
            if (ended) goAlone(frame, retry);
            return false;
        }
        const double start = renderStart(frame, task, now);
        frame.phase = FarmFrame::Phase::running;
        frame.watch = request_.watch;
        frame.watch.log = frame.record.log;
        frame.watcher = std::make_unique<RenderWatcher>(frame.watch, start);
        frame.attempt.startSeconds = toMilliseconds((start - startedAt_) / 1000.0);
        return true;
    }
    frame.notRunningAt = queueAskedAt_;
    return true;
}

void SlurmSequence::followRunning(FarmFrame& frame, const farm::TaskState* task, bool ended,
                                  double now, std::vector<FarmFrame*>& retry) {
    Outcome outcome = Outcome::completed;
    if (frame.watcher->look(now, outcome, frame.attempt.logLines)) {
        if (outcome == Outcome::completed || ended) {
            endAttempt(frame, outcome, retry);
            // a task that goes on after its completion gets a grace period to exit
            // (a task that renders more frames goes on to its next one)
            if (outcome == Outcome::completed && task != nullptr && ended && frame.lastOfTask)
                noteExit(frame.record.frame, *task);
            else if (outcome == Outcome::completed && task != nullptr && frame.lastOfTask)
                lingering_[{frame.job, frame.index}] = {frame.record.frame,
                                                        now + limits_.graceMilliseconds};
            return;
        }
        endTaskFirst(frame, outcome, "", now);  // a guard failed it while its task runs
        return;
    }
    if (ended) {
        frame.attempt.reason = task == nullptr ? "left the queue" : task->describe();
        endAttempt(frame, Outcome::taskEnded, retry);
    }
}

// When the frame began to render, on the OS services' clock: a task's first frame when Slurm
// says the task started, a later one when the frame before it completed (its log's last
// change); never before the queue last showed it waiting, nor after `now`, when it is seen.
double SlurmSequence::renderStart(const FarmFrame& frame, const farm::TaskState* task,
                                  double now) const {
    double start = now;
    if (frame.before != nullptr && !frame.before->record.attempts.empty())
        start = startedAt_ + frame.before->record.attempts.back().endSeconds * 1000.0;
    else if (task != nullptr && task->startedAt > 0)
        start = now - (os_.wallClockSeconds() - task->startedAt) * 1000.0;
    return std::min(now, std::max(start, frame.notRunningAt));
}

// A frame failed while its task is queued or runs: the task goes first, then the frame, once
// the queue shows it ended. `why` leads the attempt's reason, which says whether it was
// cancelled.
void SlurmSequence::endTaskFirst(FarmFrame& frame, Outcome outcome, const std::string& why,
                                 double now) {
    std::string trouble;
    frame.attempt.reason = why + (cancel({frame.attempt.job}, trouble)
                                      ? "cancelled by KVT"
                                      : "KVT could not cancel its task (scancel: " + trouble + ")");
    frame.attempt.outcome = outcome;
    frame.attempt.endSeconds = toMilliseconds((now - startedAt_) / 1000.0);
    frame.endingSince = now;
    frame.phase = FarmFrame::Phase::ending;
}

void SlurmSequence::endAttempt(FarmFrame& frame, Outcome outcome, std::vector<FarmFrame*>& retry) {
    if (frame.phase != FarmFrame::Phase::ending)
        frame.attempt.endSeconds =
            outcome == Outcome::completed && frame.watcher
                ? toMilliseconds((frame.watcher->endedAt() - startedAt_) / 1000.0)
                : secondsSinceStart();
    frame.attempt.outcome = outcome;
    frame.record.attempts.push_back(frame.attempt);
    frame.watcher.reset();
    const int attempts = 1 + request_.settings.retries;
    if (outcome != Outcome::completed &&
        static_cast<int>(frame.record.attempts.size()) < attempts) {
        voice_.info(retryLine(frame.record, attempts));
        frame.phase = FarmFrame::Phase::queued;
        retry.push_back(&frame);
        return;
    }
    frame.phase = FarmFrame::Phase::decided;
    if (outcome != Outcome::completed) failedForGood_ = true;
    record_.addFrame(frame.record);
    record_.noteDecided(frame.record);
    record_.endSeconds = secondsSinceStart();
    files_.update(record_, outcome != Outcome::completed);
    if (request_.progress)
        voice_.info(frameLine(record_, frame.record, 0.0, record_.endSeconds,
                              failedForGood_ && request_.stopOnFailure()));
}

void SlurmSequence::interrupted() {
    const std::string jobs = farm::jobsText(activeJobs());
    std::string trouble;
    const bool confirmed = cancelAllAndConfirm(trouble);
    for (FarmFrame& frame : frames_) {
        if (frame.phase == FarmFrame::Phase::decided) continue;
        // a frame that completed while nobody watched (its follower gone) is completed
        RenderWatch watch = request_.watch;
        watch.log = frame.record.log;
        std::vector<std::string> lines;
        if (logSaysCompleted(watch, lines)) {
            frame.attempt.outcome = Outcome::completed;
            frame.attempt.logLines = lines;
            frame.attempt.endSeconds = secondsSinceStart();
            frame.record.attempts.push_back(frame.attempt);
            frame.phase = FarmFrame::Phase::decided;
            record_.addFrame(frame.record);
            record_.noteDecided(frame.record);
            continue;
        }
        if (frame.phase != FarmFrame::Phase::running && frame.phase != FarmFrame::Phase::ending)
            continue;
        frame.attempt.outcome = Outcome::interrupted;
        frame.attempt.endSeconds = secondsSinceStart();
        frame.record.attempts.push_back(frame.attempt);
        record_.addFrame(frame.record);
    }
    std::string cancelled;
    if (jobs.empty())
        cancelled = "no Slurm job was left to cancel";
    else if (confirmed)
        cancelled = "Slurm job " + jobs + " cancelled";
    else if (trouble.compare(0, 8, "scancel:") == 0)
        cancelled = "Slurm job " + jobs + " could not be cancelled (" + trouble + ")";
    else
        cancelled = "Slurm job " + jobs + " cancelled, but the scheduler had not confirmed it " +
                    "after " +
                    std::to_string(static_cast<int>(limits_.confirmMilliseconds / 1000)) + " s";
    // A sequence is called cancelled only once the queue shows its tasks ended: one whose
    // tasks may still run stays running, so that no -resume renders beside them.
    const bool cancelFailed = !confirmed && !jobs.empty() && std::string(stopState_) == "cancelled";
    if (cancelFailed) cancelled += "; its tasks may still run";
    fail(std::string(cancelFailed ? "not cancelled" : stopState_) + "; " + cancelled +
             "; completed frames: " + completedFrames() + ".",
         cancelFailed ? "running" : stopState_);
}

std::string SlurmSequence::completedFrames() const {
    std::vector<long long> completed;
    for (const FrameRecord& frame : record_.frames)
        if (frame.completed()) completed.push_back(frame.frame);
    return completed.empty() ? "none" : farm::runsOf(completed, ", ");
}

FollowState SlurmSequence::followState() const {
    FollowState state;
    state.submission = submission_;
    state.maxArraySize = maxArraySize_;
    state.jobs = jobs_;
    state.startedAt = wallStart_;
    state.pagePath = request_.pagePath;
    state.queueTimeoutMilliseconds = request_.queueTimeoutMilliseconds;
    for (const FarmFrame& frame : frames_)
        state.frames.push_back(
            {frame.record.frame, frame.record.log, frame.job, frame.index, frame.attempt.number,
             frame.before == nullptr ? -1 : static_cast<int>(frame.before - frames_.data()),
             frame.lastOfTask});
    return state;
}

void SlurmSequence::takeUp(const FollowState& state) {
    submission_ = state.submission;
    maxArraySize_ = state.maxArraySize;
    jobs_ = state.jobs;
    wallStart_ = state.startedAt;
    startedAt_ = os_.nowMilliseconds() - (os_.wallClockSeconds() - wallStart_) * 1000.0;
    frames_.clear();
    frames_.resize(state.frames.size());  // never again: `before` points into it
    for (std::size_t n = 0; n < state.frames.size(); ++n) {
        const FollowedFrame& followed = state.frames[n];
        FarmFrame& frame = frames_[n];
        frame.record.frame = followed.frame;
        frame.record.log = followed.log;
        place(frame, followed.job, followed.index);
        frame.attempt.number = followed.attempt;
        const auto decided = std::lower_bound(
            record_.frames.begin(), record_.frames.end(), followed.frame,
            [](const FrameRecord& tried, int number) { return tried.frame < number; });
        if (decided != record_.frames.end() && decided->frame == followed.frame) {
            frame.record = *decided;
            frame.phase = FarmFrame::Phase::decided;
        }
        frame.before =
            followed.before < 0 ? nullptr : &frames_[static_cast<std::size_t>(followed.before)];
        frame.lastOfTask = followed.lastOfTask;
    }
}

// A detached sequence keeps its follow state current with every array submitted, so that its
// tasks can be found and cancelled whatever became of its follower.
void SlurmSequence::saveFollowState() {
    const std::string path = followStatePath(request_.reportPath);
    std::string why;
    if (!os_.replaceFile(path.c_str(), followStateJson(followState()), why))
        voice_.warning("KVT: the follow state was not written: " + why + ".");
}

SlurmSequence::Ending SlurmSequence::followToTheEnd(const std::function<void()>& finished) {
    switch (follow()) {
        case Followed::stopped:
            interrupted();
            return Ending::failed;
        case Followed::failed:
            return Ending::failed;
        case Followed::toTheEnd:
            break;
    }
    voice_.endWaits();
    if (record_.state == "running") {
        record_.state = "finished";
        if (finished) finished();
    }
    record_.endSeconds = secondsSinceStart();
    if (record_.state == "stopped") record_.findNotRendered(record_.firstFrame, record_.lastFrame);
    files_.finish(record_);
    if (request_.progress) voice_.info(summaryLine(record_));
    return record_.failed().empty() ? Ending::finished : Ending::framesFailed;
}

}  // namespace kvt
