/*
 * Turns the recorded frames and attempts into text: progress and retry lines, closing lines and
 * the JSON report. Counts and totals are worked out afresh from `frames` at each call, so a line
 * is only as current as the fields filled in before it is asked for. A frame's last attempt
 * decides its outcome, while its time adds up all its attempts. Attempt times are offsets from the
 * start of the call, and become dates only in the JSON, by adding the wall clock at the start.
 */
#include "render_record.h"

#include <cmath>
#include <cstdio>
#include <ctime>

namespace kvt {
namespace {

std::string number(double value, const char* format = "%.3f") {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// A JSON string literal: quotes, backslashes and control characters escaped; other bytes as
// they are.
std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        // Where char is signed, a UTF-8 byte is negative and would pass the `< 0x20` test below,
        // so the comparison needs the unsigned value.
        const unsigned char byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (byte < 0x20 || byte == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// Rounds down to the whole second and writes UTC, which the closing Z states. A time that gmtime
// cannot convert gives an empty string.
std::string isoTime(double wallSeconds) {
    const std::time_t whole = static_cast<std::time_t>(std::floor(wallSeconds));
    const std::tm* utc = std::gmtime(&whole);
    if (utc == nullptr) return "";
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", utc);
    return text;
}

std::string textList(const std::vector<std::string>& texts) {
    std::string out = "[";
    for (std::size_t i = 0; i < texts.size(); ++i) out += (i ? ", " : "") + quoted(texts[i]);
    return out + "]";
}

// An empty scheduler means a local render, reported as null instead of an object. An empty
// partition or a maxRunning of 0 or less counts as not set and is null too.
std::string farmJson(const FarmSettings& farm) {
    if (farm.scheduler.empty()) return "null";
    return "{\"scheduler\": " + quoted(farm.scheduler) + ", \"partition\": " +
           (farm.partition.empty() ? std::string("null") : quoted(farm.partition)) +
           ", \"maxRunning\": " +
           (farm.maxRunning > 0 ? std::to_string(farm.maxRunning) : std::string("null")) +
           ", \"taskCommand\": " + textList(farm.taskCommand) +
           ", \"submitOptions\": " + textList(farm.submitOptions) + "}";
}

// Zero or less stands for a limit that was not set. %g drops trailing zeros, so 30.0 is written as
// 30.
std::string orNull(double seconds) {
    return seconds > 0 ? number(seconds, "%g") : "null";
}

}  // namespace

const char* outcomeName(Outcome outcome) {
    switch (outcome) {
        case Outcome::completed:
            return "completed";
        case Outcome::timedOut:
            return "timed out";
        case Outcome::stalled:
            return "stalled";
        case Outcome::errorInLog:
            return "error in log";
        case Outcome::taskEnded:
            return "task ended";
        case Outcome::interrupted:
            // Leaves the switch for the return below, which also gives any value outside the
            // enumerators a name, so the result is never null.
            break;
    }
    return "interrupted";
}

double FrameRecord::seconds() const {
    double total = 0;
    // The waits between attempts are not counted: attempts at 0 to 30 s and 32 to 50 s make 48 s.
    for (const Attempt& attempt : attempts) total += attempt.endSeconds - attempt.startSeconds;
    return total;
}

std::string formatDuration(double seconds) {
    if (seconds < 60) return number(seconds, "%.1f") + " s";
    // Rounds once, before splitting, so that minutes and seconds agree: 288.4 becomes 288, shown
    // as 4 min 48 s. From an hour on the odd seconds are dropped, so 7530 is 2 h 5 min.
    const long long whole = static_cast<long long>(std::llround(seconds));
    auto count = [](long long value) { return std::to_string(value); };
    if (whole < 3600) return count(whole / 60) + " min " + count(whole % 60) + " s";
    return count(whole / 3600) + " h " + count(whole % 3600 / 60) + " min";
}

int RenderRecord::framesAsked() const {
    // Both ends count, so 5 to 5 is one frame; a reversed range asks for none.
    return lastFrame >= firstFrame ? lastFrame - firstFrame + 1 : 0;
}

// Counts only what this call rendered; frames carried over from an earlier report are not in
// `frames`.
int RenderRecord::completedCount() const {
    int count = 0;
    for (const FrameRecord& frame : frames) count += frame.completed() ? 1 : 0;
    return count;
}

// A frame without attempts, or whose last attempt was interrupted, is neither completed nor
// failed. The pointers lead into `frames` and hold only until that vector changes, as addFrame()
// does. Each frame returned has at least one attempt, which failuresLine() relies on.
std::vector<const FrameRecord*> RenderRecord::failed() const {
    std::vector<const FrameRecord*> failures;
    for (const FrameRecord& frame : frames)
        if (!frame.completed() && !frame.attempts.empty() &&
            frame.attempts.back().outcome != Outcome::interrupted)
            failures.push_back(&frame);
    return failures;
}

double RenderRecord::finishedSeconds() const {
    // Adds up render time, not elapsed time: frames that ran side by side on a farm can total more
    // than the call took.
    double total = 0;
    for (const FrameRecord& frame : frames) total += frame.seconds();
    return total;
}

std::string RenderRecord::retryLine(const FrameRecord& frame, int attempts) {
    // The frame must already hold the attempt that just ended. Its count plus one is the number of
    // the next attempt: one attempt made, with `attempts` at 3, reads "attempt 2 of 3".
    const Attempt& last = frame.attempts.back();
    return "KVT: frame " + std::to_string(frame.frame) + " " + outcomeName(last.outcome) +
           " after " + formatDuration(last.endSeconds - last.startSeconds) +
           (last.outcome == Outcome::taskEnded ? " (" + last.reason + ")" : "") + "; attempt " +
           std::to_string(frame.attempts.size() + 1) + " of " + std::to_string(attempts);
}

void RenderRecord::addFrame(FrameRecord frame) {
    // Relies on `frames` being sorted already. A frame with an equal number goes in before the one
    // present; nothing is replaced.
    auto later = frames.begin();
    while (later != frames.end() && later->frame < frame.frame) ++later;
    frames.insert(later, std::move(frame));
}

// The frame must already be in `frames` to be counted as done, and one that did not complete needs
// at least one attempt, since the last one is read for its outcome.
std::string RenderRecord::frameLine(const FrameRecord& frame, double elapsedSeconds) const {
    const int rendered = static_cast<int>(frames.size());
    const int done = rendered + static_cast<int>(carriedOver.size());  // carried over: done
    const int left = framesAsked() - done;
    std::string line = "KVT: frame " + std::to_string(frame.frame);
    const std::string job = frame.attempts.empty() ? "" : frame.attempts.back().job;
    if (frame.completed()) {
        line += " completed in " + formatDuration(frame.seconds());
    } else {
        line += std::string(" failed (") + outcomeName(frame.attempts.back().outcome) + ") after " +
                std::to_string(frame.attempts.size()) +
                (frame.attempts.size() == 1 ? " attempt" : " attempts");
    }
    if (!job.empty()) line += " (job " + job + ")";
    line += ", " + std::to_string(done) + " of " + std::to_string(framesAsked()) + " done";
    // Without an elapsed time, as when frames run one by one, the summed render time stands in for
    // it.
    const double spent = elapsedSeconds > 0 ? elapsedSeconds : finishedSeconds();
    // Carried-over frames lower what is left but not the pace, as they took no time in this call.
    // With 3 of 10 rendered in 123.6 s, 41.2 s a frame times 7 gives about 4 min 48 s. The
    // `rendered` test prevents a division by zero.
    if (left > 0 && rendered > 0)
        line += ", about " + formatDuration(spent / rendered * left) + " left";
    return line;
}

std::string RenderRecord::summaryLine() const {
    const int completed = completedCount();
    const int failures = static_cast<int>(failed().size());
    std::string line = "KVT: " + std::to_string(completed) +
                       (completed == 1 ? " frame" : " frames") + " completed, " +
                       std::to_string(failures) + " failed, in " + formatDuration(endSeconds);
    // The average covers every frame in `frames`, failed ones included, and is left out when there
    // is none to divide by.
    if (!frames.empty())
        line += ", " + formatDuration(finishedSeconds() / static_cast<double>(frames.size())) +
                " a frame on average";
    return line + ".";
}

std::string RenderRecord::failuresLine() const {
    const std::vector<const FrameRecord*> failures = failed();
    std::string line = "Failure Error : KVT: " + std::to_string(failures.size()) +
                       (failures.size() == 1 ? " frame" : " frames") + " failed:";
    for (std::size_t i = 0; i < failures.size(); ++i) {
        const Attempt& last = failures[i]->attempts.back();
        line += (i == 0 ? " " : ", ") + std::to_string(failures[i]->frame) + " (" +
                outcomeName(last.outcome);
        // Only the first log line is shown, and it takes precedence over the scheduler's reason.
        if (!last.logLines.empty())
            line += ": " + last.logLines.front();
        else if (!last.reason.empty())
            line += ": " + last.reason;
        line += ")";
    }
    return line + ".";
}

std::string RenderRecord::resumeNote() const {
    if (resumedFrom.empty()) return "";
    const int carried = static_cast<int>(carriedOver.size());
    return "; " + std::to_string(carried) + (carried == 1 ? " frame" : " frames") +
           " carried over from " + resumedFrom + ", " + std::to_string(framesAsked() - carried) +
           " to render";
}

std::string RenderRecord::json() const {
    std::string out = "{\n";
    out += "  \"scene\": " + quoted(scene) + ",\n";
    out += "  \"log\": " + quoted(log) + ",\n";
    out += "  \"range\": {\"start\": " + std::to_string(firstFrame) +
           ", \"end\": " + std::to_string(lastFrame) + "},\n";
    out += "  \"settings\": {\"timeout\": " + orNull(settings_.timeout) +
           ", \"stallTimeout\": " + orNull(settings_.stallTimeout) +
           ", \"errorWords\": " + textList(settings_.errorWords);
    out += ", \"retries\": " + std::to_string(settings_.retries) +
           ", \"onFailure\": " + quoted(settings_.onFailure) +
           ", \"pollInterval\": " + number(settings_.pollInterval, "%g") + ", \"startFrame\": " +
           (settings_.hasStartFrame ? std::to_string(settings_.startFrame) : "null") +
           ", \"farm\": " + farmJson(settings_.farm) + "},\n";
    out += "  \"state\": " + quoted(state) + ",\n";
    out += "  \"startedAt\": " + quoted(isoTime(wallClockAtStart_)) + ",\n";
    // The end is null while the state is still "running", because endSeconds is not final until
    // then.
    out += "  \"endedAt\": " +
           (state == "running" ? std::string("null")
                               : quoted(isoTime(wallClockAtStart_ + endSeconds))) +
           ",\n";
    out += "  \"frames\": [";
    for (std::size_t f = 0; f < frames.size(); ++f) {
        const FrameRecord& frame = frames[f];
        // A frame with no attempts has no last outcome to read, so it is reported as interrupted.
        const std::string outcome =
            frame.attempts.empty() ? "interrupted" : outcomeName(frame.attempts.back().outcome);
        // The std::string wrapper is needed: the separator and the text after it are both plain
        // literals, which + cannot join.
        out += std::string(f ? "," : "") + "\n    {\"frame\": " + std::to_string(frame.frame) +
               ", \"outcome\": " + quoted(outcome) + ", \"seconds\": " + number(frame.seconds());
        if (!frame.log.empty()) out += ", \"log\": " + quoted(frame.log);
        out += ", \"attempts\": [";
        for (std::size_t a = 0; a < frame.attempts.size(); ++a) {
            const Attempt& attempt = frame.attempts[a];
            out += std::string(a ? "," : "") +
                   "\n      {\"attempt\": " + std::to_string(attempt.number) +
                   ", \"start\": " + quoted(isoTime(wallClockAtStart_ + attempt.startSeconds)) +
                   ", \"end\": " + quoted(isoTime(wallClockAtStart_ + attempt.endSeconds)) +
                   ", \"startSeconds\": " + number(attempt.startSeconds) +
                   ", \"endSeconds\": " + number(attempt.endSeconds) +
                   ", \"seconds\": " + number(attempt.endSeconds - attempt.startSeconds) +
                   ", \"outcome\": " + quoted(outcomeName(attempt.outcome)) +
                   ", \"logLines\": " + textList(attempt.logLines);
            // An attempt without a job id ran locally, so both keys are left out; with a job, an
            // empty reason becomes null.
            if (!attempt.job.empty())
                out += ", \"job\": " + quoted(attempt.job) + ", \"reason\": " +
                       (attempt.reason.empty() ? std::string("null") : quoted(attempt.reason));
            out += "}";
        }
        out += frame.attempts.empty() ? "]}" : "\n    ]}";
    }
    out += frames.empty() ? "],\n" : "\n  ],\n";
    // Dividing by zero frames would give NaN, which JSON has no way to write, so the mean is then
    // 0.
    const double mean =
        frames.empty() ? 0.0 : finishedSeconds() / static_cast<double>(frames.size());
    if (!resumedFrom.empty()) {
        out += "  \"resume\": {\"from\": " + quoted(resumedFrom) + ", \"carriedOver\": [";
        for (std::size_t i = 0; i < carriedOver.size(); ++i)
            out += (i ? ", " : "") + std::to_string(carriedOver[i]);
        out += "]},\n";
    }
    // "frames" is the whole range asked for, carried-over frames included, so completed and failed
    // together can fall short of it.
    out += "  \"totals\": {\"frames\": " + std::to_string(framesAsked()) +
           ", \"completed\": " + std::to_string(completedCount()) +
           ", \"failed\": " + std::to_string(failed().size()) +
           ", \"seconds\": " + number(endSeconds) + ", \"meanSeconds\": " + number(mean) + "}\n";
    return out + "}\n";
}

}  // namespace kvt
