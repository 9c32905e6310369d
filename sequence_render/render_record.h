// What a KVT call did, frame by frame and attempt by attempt: the source of its progress
// lines, its closing lines and its JSON report.
#ifndef BRELT_SEQUENCE_RENDER_RENDER_RECORD_H
#define BRELT_SEQUENCE_RENDER_RENDER_RECORD_H

#include <string>
#include <vector>

namespace kvt {

// How an attempt at a frame ended.
enum class Outcome { completed, timedOut, stalled, errorInLog, interrupted };
const char* outcomeName(Outcome outcome);  // "completed", "timed out", ...

struct Attempt {
    int number = 1;
    double startSeconds = 0.0;  // since the call began
    double endSeconds = 0.0;
    Outcome outcome = Outcome::completed;
    std::vector<std::string> logLines;  // the lines that ended it ("LINE: text")
};

struct FrameRecord {
    int frame = 0;
    std::vector<Attempt> attempts;
    bool completed() const {
        return !attempts.empty() && attempts.back().outcome == Outcome::completed;
    }
    double seconds() const;  // of all its attempts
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

    int framesAsked() const;
    int completedCount() const;
    std::vector<const FrameRecord*> failed() const;
    double finishedSeconds() const;  // of the frames that finished, completed or failed

    // "KVT: frame 12 completed in 41.2 s, 3 of 10 done, about 4 min 48 s left"
    std::string frameLine(const FrameRecord& frame) const;
    // "KVT: 9 frames completed, 1 failed, in 6 min 52 s, 41.2 s a frame on average."
    std::string summaryLine() const;
    // "KVT: 2 frames failed: 7 (stalled), 9 (error in log: Fatal: out of memory)."
    std::string failuresLine() const;
    std::string json() const;

  private:
    Settings settings_;
    double wallClockAtStart_;
};

// "41.2 s", "4 min 48 s", "2 h 5 min"
std::string formatDuration(double seconds);

}  // namespace kvt

#endif
