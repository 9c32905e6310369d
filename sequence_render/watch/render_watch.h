// Watching one render: its log looked at until it reports completion, one of the guards fails
// it (a time-out, a stall, an error word), or the user interrupts.
#ifndef BRELT_SEQUENCE_RENDER_RENDER_WATCH_H
#define BRELT_SEQUENCE_RENDER_RENDER_WATCH_H

#include <string>
#include <vector>

#include "os_services.h"
#include "report/render_record.h"

namespace kvt {

// The word a render's log holds once the frame is done.
constexpr const char* kCompletionWord = "completed";

struct RenderWatch {
    std::string log;
    std::vector<std::string> errorWords;
    unsigned int pollMilliseconds = 5000;
    double timeoutMilliseconds = 0.0;  // from the render's start; 0: no time-out
    double stallMilliseconds = 0.0;    // of a log that exists and does not change; 0: no guard
};

// One last look at a log that no watcher followed to its end (its frame about to be called
// interrupted or cancelled): true, with its completion lines as a look gives them, when it
// holds the completion word and no error word. Nothing is reported on standard output.
bool logSaysCompleted(const RenderWatch& watch, std::vector<std::string>& lines);

// The guards of one render that started at `startMilliseconds`, applied at each look.
class RenderWatcher {
  public:
    RenderWatcher(const RenderWatch& watch, double startMilliseconds);

    // Scans the log (writing the report lines of the completion word) and applies the guards
    // at `nowMilliseconds`. Returns true, with the outcome and the log lines that ended the
    // render, once it has ended; false while it goes on.
    bool look(double nowMilliseconds, Outcome& outcome, std::vector<std::string>& lines);
    // Whether the log reports completion, and no error, now.
    bool logSaysCompleted() const;
    // When the render ended, once look() has said so: for a completion, the log's last change
    // (the render's own end, not the look that read it); else the look's moment.
    double endedAt() const { return ended_; }

  private:
    const RenderWatch& watch_;
    double start_;
    double lastChange_;
    double ended_ = 0.0;
    frame::FileStamp lastStamp_;
};

// The interrupt question the waits ask of a running host computation (an MComputation*).
bool computationInterrupted(void* computation);

// Polls the log of a render that has just started. Each poll sleeps, asks
// `interrupted(context)`, then looks at the log. Returns how the render ended, with the log
// lines that ended it in `lines` and its end (as RenderWatcher::endedAt) in `endMilliseconds`;
// on an interrupt, `completedAnyway` says whether the log had reported completion by then.
Outcome watchRender(const RenderWatch& watch, bool (*interrupted)(void*), void* context,
                    std::vector<std::string>& lines, bool& completedAnyway,
                    double& endMilliseconds);

}  // namespace kvt

#endif
