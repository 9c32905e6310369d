/*
 * Turns a render record into the English lines that tell of its progress, retries, failures and
 * totals. The functions keep no state and take their figures from the record at the moment of the
 * call, so the record has to be updated before a line about it is asked for. Durations and lists
 * of runs go through two shared helpers, which keeps their form the same in all the lines.
 */
#include "wording.h"

#include <cmath>
#include <utility>

#include "plain_number.h"

namespace kvt {

std::string formatDuration(double seconds) {
    if (seconds < 60) return fixedPoint(seconds, 1) + " s";
    // Rounded once, before the split into units, so that a part never reads 60: 119.6 becomes 120
    // and gives "2 min 0 s", and 3599.7 gives "1 h 0 min".
    const long long whole = static_cast<long long>(std::llround(seconds));
    auto count = [](long long value) { return std::to_string(value); };
    if (whole < 3600) return count(whole / 60) + " min " + count(whole % 60) + " s";
    // From an hour on, leftover seconds are dropped, not rounded: 7325 gives "2 h 2 min".
    return count(whole / 3600) + " h " + count(whole % 3600 / 60) + " min";
}

// Runs 1 to 3 and 5 to 5 give "1-3, 5". No runs give an empty string, so callers test for that
// before adding a label.
std::string runsText(const std::vector<FrameRun>& runs) {
    std::string text;
    for (const FrameRun& run : runs) {
        text += (text.empty() ? "" : ", ") + std::to_string(run.first);
        if (run.last != run.first) text += "-" + std::to_string(run.last);
    }
    return text;
}

std::string framesAskedText(const RenderRecord& record) {
    if (record.listed.empty())
        return "frames " + std::to_string(record.firstFrame) + "-" +
               std::to_string(record.lastFrame);
    if (record.listed.size() == 1)
        return "1 listed frame, " + std::to_string(record.listed.front());
    // The first and last entries stand for the lowest and highest frame, which holds only for a
    // list in ascending order.
    return std::to_string(record.listed.size()) + " listed frames from " +
           std::to_string(record.listed.front()) + " to " + std::to_string(record.listed.back());
}

// The frame must already hold the attempt that failed, as its last one is read unchecked. The
// attempt announced is the next: with one made and three allowed, the line ends in "attempt 2 of
// 3".
std::string retryLine(const FrameRecord& frame, long long attempts) {
    const Attempt& last = frame.attempts.back();
    return "KVT: frame " + std::to_string(frame.frame) + " " + outcomeName(last.outcome) +
           " after " + formatDuration(last.seconds()) +
           (last.outcome == Outcome::taskEnded ? " (" + last.reason + ")" : "") + "; attempt " +
           std::to_string(frame.attempts.size() + 1) + " of " + std::to_string(attempts);
}

std::string frameLine(const RenderRecord& record, const FrameRecord& frame, double pauseSeconds,
                      double elapsedSeconds, bool stops) {
    const long long done =
        record.decidedCount() + static_cast<long long>(record.carriedOver.size());  // carried: done
    const long long left = record.framesAsked() - done;
    std::string line = "KVT: frame " + std::to_string(frame.frame);
    const std::string job = frame.attempts.empty() ? "" : frame.attempts.back().job;
    if (frame.completed()) {
        line += " completed in " + formatDuration(frame.seconds());
    } else {
        line += std::string(" failed (") + outcomeName(frame.outcome()) + ") after " +
                std::to_string(frame.attempts.size()) +
                (frame.attempts.size() == 1 ? " attempt" : " attempts");
    }
    if (!job.empty()) line += " (job " + job + ")";
    line += ", " + std::to_string(done) + " of " + std::to_string(record.framesAsked()) + " done";
    // No estimate without a decided frame, which would also mean dividing by zero, nor when the
    // sequence stops here and the remaining frames will not be rendered.
    if (left > 0 && record.decidedCount() > 0 && !stops) {
        const double decided = static_cast<double>(record.decidedCount());
        // Carried frames count as done but cost no time now, so only decided ones divide. With 10
        // asked, 2 carried, 4 decided and 120 seconds elapsed, each takes 30 and the 4 left take
        // "2 min 0 s". Without an elapsed time, the mean frame time plus the pause serves instead.
        const double each = elapsedSeconds > 0 ? elapsedSeconds / decided
                                               : record.decidedSeconds() / decided + pauseSeconds;
        line += ", about " + formatDuration(each * static_cast<double>(left)) + " left";
    }
    return line;
}

std::string summaryLine(const RenderRecord& record) {
    const int completed = record.completedCount();
    const int failures = static_cast<int>(record.failed().size());
    std::string line = "KVT: " + std::to_string(completed) +
                       (completed == 1 ? " frame" : " frames") + " completed, " +
                       std::to_string(failures) + " failed, in " +
                       formatDuration(record.endSeconds);
    // The average is left out while there are no frames, as it divides by their number.
    if (!record.frames.empty())
        line +=
            ", " +
            formatDuration(record.finishedSeconds() / static_cast<double>(record.frames.size())) +
            " a frame on average";
    if (!record.notRendered.empty()) line += "; not rendered: " + runsText(record.notRendered);
    return line + ".";
}

std::string failuresLine(const RenderRecord& record) {
    const std::vector<const FrameRecord*> failures = record.failed();
    std::string line = "Failure Error : KVT: " + std::to_string(failures.size()) +
                       (failures.size() == 1 ? " frame" : " frames") + " failed:";
    for (std::size_t i = 0; i < failures.size(); ++i) {
        // Each failed frame is told by its last attempt only, so it must have one.
        const Attempt& last = failures[i]->attempts.back();
        line += (i == 0 ? " " : ", ") + std::to_string(failures[i]->frame) + " (" +
                outcomeName(last.outcome);
        if (!last.logLines.empty())
            line += ": " + last.logLines.front();
        else if (!last.reason.empty())
            line += ": " + last.reason;
        line += ")";
    }
    line += ".";
    if (!record.notRendered.empty()) line += " Not rendered: " + runsText(record.notRendered) + ".";
    return line;
}

// Begins with "; " because it continues another line, and is empty for a sequence that was not
// resumed.
std::string resumeNote(const RenderRecord& record) {
    if (record.resumedFrom.empty()) return "";
    const long long carried = static_cast<long long>(record.carriedOver.size());
    return "; " + std::to_string(carried) + (carried == 1 ? " frame" : " frames") +
           " carried over from " + record.resumedFrom + ", " +
           std::to_string(record.framesAsked() - carried) + " to render";
}

std::string stateHeading(const std::string& state) {
    static const std::pair<const char*, const char*> kHeadings[] = {{"finished", "Finished"},
                                                                    {"stopped", "Stopped"},
                                                                    {"interrupted", "Interrupted"},
                                                                    {"cancelled", "Cancelled"}};
    for (const auto& [name, heading] : kHeadings)
        if (state == name) return heading;
    return state;
}

}  // namespace kvt
