/*
 * Follows one render through its log: it sleeps, scans the log again and returns the first outcome
 * that applies, in the order interrupted, error, completed, timed out, stalled. The lines behind
 * an error or a completion are appended to the caller's list.
 */
#include "render_watch.h"

#include "log_watcher.h"
#include "os_services.h"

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

Outcome watchRender(const RenderWatch& watch, bool (*interrupted)(void*), void* context,
                    std::vector<std::string>& lines, bool& completedAnyway) {
    frame::OsServices& os = frame::os();
    const double renderStart = os.nowMilliseconds();
    double lastChange = renderStart;
    frame::FileStamp lastStamp;
    for (;;) {
        if (os.sleepUnlessInterrupted(watch.pollMilliseconds, interrupted, context)) {
            // The render may have finished during the sleep, so one last scan decides
            // completedAnyway, which is set on this path alone.
            const LogFindings last = scan(watch);
            completedAnyway = last.completions > 0 && !last.errorFound;
            return Outcome::interrupted;
        }
        const LogFindings found = scan(watch);
        const double now = os.nowMilliseconds();
        if (found.errorFound) {  // an error word wins over the completion word
            lines.push_back(lineText(found.errorLine));
            return Outcome::errorInLog;
        }
        if (found.completions > 0) {
            for (const LogLine& line : found.completionLines) lines.push_back(lineText(line));
            return Outcome::completed;
        }
        // Tested after the scan, so a render found complete right at the limit still counts as
        // completed; zero or less turns the limit off.
        if (watch.timeoutMilliseconds > 0 && now - renderStart >= watch.timeoutMilliseconds)
            return Outcome::timedOut;
        const frame::FileStamp stamp = os.fileStamp(watch.log.c_str());
        // A changed stamp restarts the stall clock; a log that does not exist can time out but not
        // stall.
        if (stamp != lastStamp) {
            lastStamp = stamp;
            lastChange = now;
        } else if (watch.stallMilliseconds > 0 && stamp.exists &&
                   now - lastChange >= watch.stallMilliseconds) {
            return Outcome::stalled;
        }
    }
}

}  // namespace kvt
