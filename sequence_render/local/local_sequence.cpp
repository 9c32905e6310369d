#include "local_sequence.h"

#include <cstdint>

#include "os_services.h"
#include "report/paths.h"
#include "report/wording.h"
#include "request/sequence_start.h"
#include "watch/render_watch.h"

namespace kvt {
namespace {

constexpr unsigned int kPauseMilliseconds = 5000;  // the pause before each later frame

// The scene path goes into a MEL string literal: escape what would end it or start an escape.
MString quotedForMel(const MString& path) {
    std::string text;
    for (const char* c = path.asChar(); *c != '\0'; ++c) {
        if (*c == '\n' || *c == '\r') {
            text += *c == '\n' ? "\\n" : "\\r";  // a raw line break would end the literal
            continue;
        }
        if (*c == '"' || *c == '\\') text += '\\';
        text += *c;
    }
    return text.c_str();
}

}  // namespace

LocalSequence::LocalSequence(const Request& request, RenderRecord& record, ReportFiles& files)
    : request_(request), record_(record), files_(files) {}

double LocalSequence::secondsSinceStart() const {
    return toMilliseconds((frame::os().nowMilliseconds() - startedAt_) / 1000.0);
}

// What the call is about to do, for the progress lines, the report and a resumed call.
void LocalSequence::announce() {
    // A log path that names a folder or a pipe is never removed: the wait can only end once
    // it reports the frame completed, which the user should know at once (a call with the
    // range's flags alone writes nothing of its own).
    if (request_.beyondTheRange && frame::os().fileStamp(request_.log.c_str()).notAFile)
        MGlobal::displayWarning(("KVT: the log " + request_.log +
                                 " is not a file (a folder or a pipe); it is left as it is, and "
                                 "each frame waits until it reports the frame completed.")
                                    .c_str());
    if (!request_.progress && !files_.wanted() && record_.carriedOver.empty()) return;
    beginRecord(request_, record_);
    if (request_.progress)
        MGlobal::displayInfo(("KVT: rendering " + framesAskedText(record_) + " of " +
                              (record_.scene.empty() ? "an untitled scene" : record_.scene) +
                              ", log " + request_.log + resumeNote(record_))
                                 .c_str());
}

MStatus LocalSequence::run() {
    startedAt_ = frame::os().nowMilliseconds();
    computation_.beginComputation();
    announce();
    files_.update(record_, false);
    for (int currentFrame = 0; moveToNextFrame(currentFrame);) {
        // the frame after the largest one cannot be named: the sequence ends there
        const bool largest = currentFrame == INT32_MAX && request_.frames.empty();
        if (record_.carries(currentFrame)) {  // completed by the resumed call
            if (largest) break;
            continue;
        }
        if (firstPassDone_ && interruptedInPause()) return interrupted(currentFrame, false);
        MStatus status;
        if (!renderFrame(currentFrame, status)) return status;
        if (stopsAfter(currentFrame)) return finish(true);
        if (largest) break;
    }
    return finish(false);
}

bool LocalSequence::moveToNextFrame(int& currentFrame) {
    const std::vector<int>& listed = request_.frames;
    if (!listed.empty()) {
        if (nextListed_ == listed.size()) {
            // afterwards the time is past the last frame, as after a range
            if (movesOn_ && listed.back() != INT32_MAX) moveTimeTo(nextFrame_);
            return false;
        }
        moveTimeTo(listed[nextListed_++]);
    } else if (movesOn_) {
        moveTimeTo(nextFrame_);
    }
    MGlobal::executeCommand("currentTime -q", currentFrame, false, false);
    if (listed.empty() && currentFrame > request_.endFrame) return false;
    nextFrame_ = static_cast<long long>(currentFrame) + 1;
    movesOn_ = true;
    return true;
}

bool LocalSequence::interruptedInPause() {
    MGlobal::executeCommand("print(\"Starting Rendering Frame \" + `currentTime -q`)", false,
                            false);
    return frame::os().sleepUnlessInterrupted(kPauseMilliseconds, computationInterrupted,
                                              &computation_);
}

bool LocalSequence::stopsAfter(int currentFrame) {
    const FrameRecord& frame = record_.frames.back();
    const bool stops = (!frame.completed() && request_.stopOnFailure()) || renderLeftRunning_;
    if (request_.progress)
        MGlobal::displayInfo(
            frameLine(record_, frame, kPauseMilliseconds / 1000.0, 0.0, stops).c_str());
    if (stops && currentFrame < request_.endFrame)
        record_.findNotRendered(currentFrame + 1, request_.endFrame);
    return stops;
}

bool LocalSequence::renderFrame(int currentFrame, MStatus& status) {
    record_.frames.emplace_back();
    record_.frames.back().frame = currentFrame;
    FrameRecord& frame = record_.frames.back();
    // -retries is at most 1000000: an attempt number stays a 32-bit count
    const int attempts = 1 + request_.settings.retries;
    for (int attempt = 1; attempt <= attempts; ++attempt) {
        if (attempt > 1) MGlobal::displayInfo(retryLine(frame, attempts).c_str());
        const AttemptEnd end = attemptFrame(frame, attempt, status);
        if (end == AttemptEnd::callEnds) return false;
        if (end == AttemptEnd::frameDecided || attempt == attempts) break;
        files_.update(record_, true);
    }
    record_.noteDecided(frame);
    files_.update(record_, !frame.completed());
    return true;
}

LocalSequence::AttemptEnd LocalSequence::attemptFrame(FrameRecord& frame, int attempt,
                                                      MStatus& status) {
    // Each attempt is a fresh pass of the same steps, in the same order.
    const std::string frameText = std::to_string(frame.frame);
    frame::os().removeFile(request_.log.c_str());
    std::string untitled;
    const MString sceneFile =
        saveSceneToRender(frameText, frameText, "frame " + frameText, untitled).c_str();
    if (sceneFile.length() == 0) {
        // nothing to render: waiting on its log could never end
        computation_.endComputation();
        record_.frames.pop_back();
        record_.state = "stopped";
        record_.endSeconds = secondsSinceStart();
        files_.finish(record_);
        MPxCommand::displayError(("Failure Error : KVT " + untitled).c_str());
        status = MStatus::kFailure;
        return AttemptEnd::callEnds;
    }
    const MStatus started =
        MGlobal::executeCommand("batchRender -f \"" + quotedForMel(sceneFile) + "\"", false, false);
    firstPassDone_ = true;

    Attempt tried;
    tried.number = attempt;
    tried.startSeconds = secondsSinceStart();
    if (!started && request_.beyondTheRange) {
        // nothing renders: its log would be waited on for ever
        tried.outcome = Outcome::notStarted;
        tried.endSeconds = tried.startSeconds;
        tried.reason = "the host's batchRender failed";
        frame.attempts.push_back(tried);
        record_.endSeconds = tried.endSeconds;
        return AttemptEnd::again;
    }
    bool completedAnyway = false;
    double endedAt = 0;
    tried.outcome = watchRender(request_.watch, computationInterrupted, &computation_,
                                tried.logLines, completedAnyway, endedAt);
    tried.endSeconds = toMilliseconds((endedAt - startedAt_) / 1000.0);
    frame.attempts.push_back(tried);
    if (tried.outcome == Outcome::interrupted) {
        status = interrupted(frame.frame, completedAnyway);
        return AttemptEnd::callEnds;
    }
    record_.endSeconds = secondsSinceStart();
    if (tried.outcome == Outcome::completed || !endFailedRender()) return AttemptEnd::frameDecided;
    return AttemptEnd::again;
}

bool LocalSequence::endFailedRender() {
    if (MGlobal::executeCommand("batchRender -cancel", false, false)) return true;
    renderLeftRunning_ = true;
    return false;
}

MStatus LocalSequence::interrupted(int currentFrame, bool logSaysCompleted) {
    computation_.endComputation();
    record_.state = "interrupted";
    record_.endSeconds = secondsSinceStart();
    files_.finish(record_);
    MPxCommand::displayError(
        ("Failure Error : KVT interrupted; frame " + std::to_string(currentFrame) +
         (logSaysCompleted ? " is complete (its log reports it completed); the frames after it "
                             "are not rendered."
                           : " is unfinished."))
            .c_str());
    return MStatus::kFailure;
}

MStatus LocalSequence::finish(bool stopped) {
    computation_.endComputation();
    record_.state = stopped ? "stopped" : "finished";
    record_.endSeconds = secondsSinceStart();
    files_.finish(record_);
    if (request_.progress) MGlobal::displayInfo(summaryLine(record_).c_str());
    MPxCommand::setResult(kFinishedResult);
    if (renderLeftRunning_)
        MPxCommand::displayError(
            "Failure Error : KVT could not end the render of a frame that failed (the host's "
            "batchRender -cancel failed); it could still write the log a later render is "
            "watched by, so the sequence stops.");
    if (!record_.failed().empty()) {
        MPxCommand::displayError(failuresLine(record_).c_str());
        return MStatus::kFailure;
    }
    return MStatus::kSuccess;
}

}  // namespace kvt
