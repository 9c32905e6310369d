// What a KVT call did, frame by frame and attempt by attempt: the source of its progress
// lines, its closing lines and its JSON report.
#ifndef BRELT_SEQUENCE_RENDER_RENDER_RECORD_H
#define BRELT_SEQUENCE_RENDER_RENDER_RECORD_H

#include <string>
#include <vector>

namespace kvt {

// How an attempt at a frame ended.
// taskEnded: a farm task ended (failed, was cancelled, ran out of time) with no completion
// in its log.
enum class Outcome { completed, timedOut, stalled, errorInLog, taskEnded, interrupted };
const char* outcomeName(Outcome outcome);  // "completed", "timed out", ...

struct Attempt {
    int number = 1;
    double startSeconds = 0.0;  // since the call began
    double endSeconds = 0.0;
    Outcome outcome = Outcome::completed;
    std::vector<std::string> logLines;  // the lines that ended it ("LINE: text")
    std::string job;                    // on a farm: the task's id ("57_3"); empty otherwise
    std::string reason;                 // on a farm: how the scheduler saw it end, when it failed
};

struct FrameRecord {
    int frame = 0;
    std::string log;  // on a farm, this frame's own log; empty: the sequence's one log
    std::vector<Attempt> attempts;
    bool completed() const {
        return !attempts.empty() && attempts.back().outcome == Outcome::completed;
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

class RenderRecord {
  public:
    RenderRecord(Settings settings, double wallClockAtStart)
        : settings_(std::move(settings)), wallClockAtStart_(wallClockAtStart) {}

    std::string scene;
    std::string log;
    int firstFrame = 0;
    int lastFrame = 0;
    std::string state = "running";  // then "finished", "stopped" or "interrupted"
    double endSeconds = 0.0;
    std::vector<FrameRecord> frames;
    // A resumed call: the earlier report, and the frames of the range it showed completed,
    // which this call does not render again.
    std::string resumedFrom;
    std::vector<int> carriedOver;

    int framesAsked() const;
    int completedCount() const;
    std::vector<const FrameRecord*> failed() const;
    double finishedSeconds() const;  // of the frames that finished, completed or failed

    // "KVT: frame 12 completed in 41.2 s, 3 of 10 done, about 4 min 48 s left"; on a farm
    // "KVT: frame 12 completed in 41.2 s (job 57_11), ...", the time left judged from the
    // `elapsedSeconds` the sequence has run, since its frames render side by side.
    std::string frameLine(const FrameRecord& frame, double elapsedSeconds = 0.0) const;
    // "KVT: frame 12 timed out after 30.0 s; attempt 2 of 3", before a further attempt; a
    // farm task's end adds the scheduler's reason: "... after 0.4 s (FAILED, ...); ...".
    static std::string retryLine(const FrameRecord& frame, int attempts);
    // Inserts a frame decided out of order, keeping the frames in frame order.
    void addFrame(FrameRecord frame);
    // "KVT: 9 frames completed, 1 failed, in 6 min 52 s, 41.2 s a frame on average."
    std::string summaryLine() const;
    // "KVT: 2 frames failed: 7 (stalled), 9 (error in log: Fatal: out of memory)."; a farm
    // task's end is told by the scheduler's reason:
    // "3 (task ended: FAILED, NonZeroExitCode, exit code 1)"
    std::string failuresLine() const;
    std::string json() const;
    // "; 600 frames carried over from old.json, 400 to render" for a resumed call; else "".
    std::string resumeNote() const;

  private:
    Settings settings_;
    double wallClockAtStart_;
};

// "41.2 s", "4 min 48 s", "2 h 5 min"
std::string formatDuration(double seconds);

}  // namespace kvt

#endif
