// What a KVT call did, frame by frame and attempt by attempt: the one model of its report,
// kept in memory while the sequence runs, written as JSON, read back from it, drawn as a page,
// and told in the call's progress and closing lines (wording.h).
#ifndef BRELT_SEQUENCE_RENDER_RENDER_RECORD_H
#define BRELT_SEQUENCE_RENDER_RENDER_RECORD_H

#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace kvt {

// How an attempt at a frame ended.
// taskEnded: a farm task ended (failed, was cancelled, ran out of time) with no completion
// in its log; notStarted: the host's batchRender failed.
enum class Outcome { completed, timedOut, stalled, errorInLog, taskEnded, notStarted, interrupted };
const char* outcomeName(Outcome outcome);  // "completed", "timed out", ...
// The outcome of that name; false for a name KVT does not write.
bool outcomeNamed(const std::string& name, Outcome& outcome);

struct Attempt {
    int number = 1;
    double startSeconds = 0.0;  // since the call began
    double endSeconds = 0.0;
    Outcome outcome = Outcome::completed;
    std::vector<std::string> logLines;  // the lines that ended it ("LINE: text")
    std::string job;                    // on a farm: the task's id ("57_3"); empty otherwise
    std::string reason;                 // on a farm: how the scheduler saw it end, when it failed
    double seconds() const { return endSeconds - startSeconds; }
};

struct FrameRecord {
    int frame = 0;
    std::string log;  // on a farm, this frame's own log; empty: the sequence's one log
    std::vector<Attempt> attempts;
    // Completed by an earlier call and carried over by a resumed one, which did not render it:
    // its attempts are the earlier call's. An entry of an old report may have none.
    bool carried = false;
    // Read back: whether the frame's own outcome in the file is that of its last attempt.
    bool outcomeAgrees = true;
    bool completed() const {
        return carried || (!attempts.empty() && attempts.back().outcome == Outcome::completed);
    }
    // Of its last attempt; interrupted when it has none.
    Outcome outcome() const {
        if (carried) return Outcome::completed;
        return attempts.empty() ? Outcome::interrupted : attempts.back().outcome;
    }
    bool failed() const {
        return !attempts.empty() && !completed() && outcome() != Outcome::interrupted;
    }
    double seconds() const;  // of all its attempts
};

// Where the frames render: empty scheduler for this machine, one after another.
struct FarmSettings {
    std::string scheduler;  // "slurm"
    std::string partition;
    int maxRunning = 0;
    std::vector<std::string> taskCommand;  // the words, placeholders unfilled
    std::vector<std::string> submitOptions;
    int framesPerTask = 1;  // consecutive frames of the sequence each task renders
};

struct Settings {
    double timeout = 0.0;
    double stallTimeout = 0.0;
    std::vector<std::string> errorWords;
    int retries = 0;
    std::string onFailure = "stop";
    double pollInterval = 5.0;
    bool hasStartFrame = false;
    int startFrame = 0;
    FarmSettings farm;
};

// A run of frames, first to last inclusive.
struct FrameRun {
    int first = 0;
    int last = 0;
    bool operator==(const FrameRun& other) const {
        return first == other.first && last == other.last;
    }
};

class RenderRecord {
  public:
    RenderRecord() = default;
    RenderRecord(Settings settings_, double wallClockAtStart_)
        : settings(std::move(settings_)), wallClockAtStart(std::floor(wallClockAtStart_)) {}

    Settings settings;
    double wallClockAtStart = 0.0;  // seconds since 1970 when the call began, whole
    std::string scene;              // as the host names it
    std::string sceneFile;          // the same, absolute: what a resumed call compares
    std::string log;
    int firstFrame = 0;
    int lastFrame = 0;
    // With -frames, the frames asked (ascending), first to last; empty for the whole range.
    std::vector<int> listed;
    // then "finished", "stopped" or "interrupted" (a detached one also "cancelled")
    std::string state = "running";
    double endSeconds = 0.0;
    std::vector<FrameRecord> frames;  // in frame order
    // A resumed call: the earlier report, and its entries of the frames of the range it
    // showed completed, which this call does not render again (in frame order, their times
    // counted from this call's start).
    std::string resumedFrom;
    std::vector<FrameRecord> carriedOver;
    // The attempts earlier calls made at a frame of the range, beyond those of its entry here:
    // the failures before a frame rendered again now, or before one carried over.
    std::map<int, std::vector<Attempt>> earlierAttempts;
    // The frames it showed completed beyond this call's range, kept for a later resume.
    std::vector<int> carriedBeyond;
    // The frames of the range a stopped sequence never tried.
    std::vector<FrameRun> notRendered;
    // A detached farm sequence (-detach true) is kept by a follower program, not the host: its
    // process, its own log, and when it last wrote the report (set by each write).
    bool detached = false;
    long long followerPid = 0;  // 0 until the follower has taken the sequence up
    std::string followerLog;
    mutable double updatedAt = 0.0;  // seconds since 1970

    bool carries(int frame) const;  // whether the frame is carried over
    // Every entry, those tried here and those carried over, in frame order.
    void eachEntry(const std::function<void(const FrameRecord&)>& visit) const;
    // Moves a resumed call's earlier report in: its completed frames of this range (those
    // `asked`) carried over, the others kept for a later resume, and the failed attempts of
    // the frames asked; every time counted from this call's start.
    void carryFrom(const std::string& path, RenderRecord earlier,
                   const std::function<bool(int)>& asked);

    // Keeps `carriedOver` in frame order, one entry a frame (the first given of each).
    void orderCarried();

    long long framesAsked() const;  // the whole range of 32-bit frames fits
    // Walks every frame: for the report and the closing lines, not for a line a frame.
    int completedCount() const;
    std::vector<const FrameRecord*> failed() const;
    double finishedSeconds() const;  // of the frames that finished, completed or failed

    // Counts a frame once it is decided, so that a line a frame costs the same at any length.
    void noteDecided(const FrameRecord& frame);
    // Inserts a frame decided out of order, keeping the frames in frame order.
    void addFrame(FrameRecord frame);
    // Fills `notRendered` with the frames asked from `first` to `last` neither tried nor
    // carried over.
    void findNotRendered(int first, int last);

    // The frames decided so far, counted by noteDecided, and their seconds.
    long long decidedCount() const { return decided_; }
    double decidedSeconds() const { return decidedSeconds_; }
    // "2026-12-24T08:00:00Z" of the call's start, and of its end (empty while it runs).
    std::string startedAt() const;
    std::string endedAt() const;

  private:
    long long decided_ = 0;
    double decidedSeconds_ = 0.0;
};

// A follower rewrites its report at least every kFollowerBeatSeconds while the sequence runs
// (or every poll, when its polls are further apart), and is taken to have stopped when the
// report is older than three of those, and at least a minute.
constexpr double kFollowerBeatSeconds = 10.0;
double followerBeatSeconds(const Settings& settings);
// Whether a detached sequence that still runs has lost its follower, judged at `wallNow`.
bool followerStopped(const RenderRecord& record, double wallNow);

// Seconds to the whole millisecond, as the report holds them: a record drawn from memory and
// one read back from its file are the same.
double toMilliseconds(double seconds);

}  // namespace kvt

#endif
