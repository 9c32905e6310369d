#include "render_watch.h"

#include "log_watcher.h"

namespace kvt {
namespace {

// The report lines go through the OS services, so that a host can keep them on their own lines.
void writeReportLines(const char* text, std::size_t size) {
    frame::os().writeOutput(text, size);
}

std::string lineText(const LogLine& line) {
    return "LINE" + std::to_string(line.number) + ": " + line.text;
}

LogFindings scan(const RenderWatch& watch) {
    return scanLogForGuards(watch.log, kCompletionWord, watch.errorWords,
                            ReportTarget(writeReportLines));
}

}  // namespace

bool logSaysCompleted(const RenderWatch& watch, std::vector<std::string>& lines) {
    const LogFindings found =
        scanLogForGuards(watch.log, kCompletionWord, watch.errorWords, ReportTarget());
    if (found.errorFound || found.completions == 0) return false;
    for (const LogLine& line : found.completionLines) lines.push_back(lineText(line));
    return true;
}

// `watch` is kept by reference, so it must outlive the watcher. The stall clock starts with the
// render.
RenderWatcher::RenderWatcher(const RenderWatch& watch, double startMilliseconds)
    : watch_(watch), start_(startMilliseconds), lastChange_(startMilliseconds) {}

bool RenderWatcher::look(double now, Outcome& outcome, std::vector<std::string>& lines) {
    ended_ = now;
    const LogFindings found = scan(watch_);
    if (found.errorFound) {  // an error word wins over the completion word
        lines.push_back(lineText(found.errorLine));
        outcome = Outcome::errorInLog;
        return true;
    }
    if (found.completions > 0) {
        for (const LogLine& line : found.completionLines) lines.push_back(lineText(line));
        outcome = Outcome::completed;
        // the real time since the log last changed, counted back from when it was read (the
        // poll's `now` may lie well before, on a busy machine or after many frames' looks);
        // never before the render's start
        const frame::FileStamp stamp = frame::os().fileStamp(watch_.log.c_str());
        const double read = frame::os().nowMilliseconds();
        const double age = stamp.exists && stamp.ageSeconds > 0 ? stamp.ageSeconds * 1000.0 : 0.0;
        ended_ = read - age < start_ ? start_ : read - age;
        return true;
    }
    if (watch_.timeoutMilliseconds > 0 && now - start_ >= watch_.timeoutMilliseconds) {
        outcome = Outcome::timedOut;
        return true;
    }
    const frame::FileStamp stamp = frame::os().fileStamp(watch_.log.c_str());
    if (stamp != lastStamp_) {
        lastStamp_ = stamp;
        lastChange_ = now;
    } else if (watch_.stallMilliseconds > 0 && stamp.exists &&
               now - lastChange_ >= watch_.stallMilliseconds) {
        outcome = Outcome::stalled;
        return true;
    }
    return false;
}

bool RenderWatcher::logSaysCompleted() const {
    const LogFindings last = scan(watch_);
    return last.completions > 0 && !last.errorFound;
}

Outcome watchRender(const RenderWatch& watch, bool (*interrupted)(void*), void* context,
                    std::vector<std::string>& lines, bool& completedAnyway,
                    double& endMilliseconds) {
    frame::OsServices& os = frame::os();
    RenderWatcher watcher(watch, os.nowMilliseconds());
    for (;;) {
        if (os.sleepUnlessInterrupted(watch.pollMilliseconds, interrupted, context)) {
            // The outcome stays interrupted even if the log holds the completion word; the caller
            // learns of that only through this flag, and `lines` is left as it was.
            completedAnyway = watcher.logSaysCompleted();
            endMilliseconds = os.nowMilliseconds();
            return Outcome::interrupted;
        }
        Outcome outcome = Outcome::completed;
        if (watcher.look(os.nowMilliseconds(), outcome, lines)) {
            endMilliseconds = watcher.endedAt();
            return outcome;
        }
    }
}

}  // namespace kvt
