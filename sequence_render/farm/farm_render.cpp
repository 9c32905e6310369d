/*
 * Runs a render call as Slurm job arrays from inside the host. The call fixes its start times and
 * first frame, plans a slot for each frame still to render, saves the scene, and submits the
 * arrays. From there it either follows the tasks in the host to their end, or writes its state to
 * disk and starts a separate follower program. A call with nothing left to submit ends before the
 * scene is saved. Messages and interruptible waits go through a voice object, which keeps the
 * following code free of host calls.
 */
#include "farm_render.h"

#include <cstdint>

#include "farm_sequence.h"
#include "farm_state.h"
#include "report/paths.h"
#include "report/wording.h"
#include "request/sequence_start.h"

namespace kvt {
namespace {

// In the host: the script editor's lines, and waits that Ctrl-C ends.
class HostVoice : public FarmVoice {
  public:
    void info(const std::string& line) override { MGlobal::displayInfo(line.c_str()); }
    void warning(const std::string& line) override { MGlobal::displayWarning(line.c_str()); }
    void error(const std::string& line) override { MPxCommand::displayError(line.c_str()); }
    void beginWaits() override { computation_.beginComputation(); }
    void endWaits() override { computation_.endComputation(); }
    // The sleep tests the same computation as stopAsked, so Ctrl-C ends a wait early and the
    // caller gets true.
    bool waitUnlessStopped(unsigned int milliseconds) override {
        return frame::os().sleepUnlessInterrupted(milliseconds, computationInterrupted,
                                                  &computation_);
    }
    bool stopAsked() override { return computationInterrupted(&computation_); }

  private:
    MComputation computation_;
};

}  // namespace

// Ends a call that submits nothing. `rendered` is true when a resumed call had already completed
// the frames, and time then moves as after a render; it is false when the start lies past the end,
// and time stays put.
MStatus SlurmSequence::finishedAtOnce(bool rendered) {
    record_.state = "finished";
    files_.finish(record_);
    if (rendered) timePastTheEnd();
    MPxCommand::setResult(kFinishedResult);
    return MStatus::kSuccess;
}

// An end frame of 100 leaves the time at 101. INT32_MAX has no next frame in range, so the time is
// left alone there.
void SlurmSequence::timePastTheEnd() {
    if (request_.endFrame != INT32_MAX) moveTimeTo(request_.endFrame + 1LL);
}

MStatus SlurmSequence::run() {
    // Elapsed times are measured from the first clock; the wall clock goes into the follow state,
    // from which a follower in another process works out the same start.
    startedAt_ = os_.nowMilliseconds();
    wallStart_ = os_.wallClockSeconds();
    const int first = beginRecord(request_, record_);
    record_.log = request_.log;
    if (first > request_.endFrame) return finishedAtOnce(false);  // nothing asked: as here
    const std::vector<int>& listed = request_.frames;
    // Widened before the subtraction, so that a range across most of the int values cannot
    // overflow. Frames 1 to 10 count 10; a list counts its entries.
    const long long count = listed.empty() ? static_cast<long long>(request_.endFrame) - first + 1
                                           : static_cast<long long>(listed.size());
    // Checked before planFrames, which allocates a slot per frame.
    if (count > kMostFarmFrames)
        return failed("-farm slurm renders at most " + std::to_string(kMostFarmFrames) +
                          " frames in one call (Slurm's largest job array); split the range.",
                      "stopped");
    if (request_.progress)
        voice_.info("KVT: rendering " + framesAskedText(record_) + " of " +
                    (record_.scene.empty() ? "an untitled scene" : record_.scene) +
                    " on Slurm, logs " + request_.log + resumeNote(record_));
    planFrames(first, count);
    if (frames_.empty()) return finishedAtOnce(true);  // every frame carried over
    const std::string firstText = std::to_string(first);
    const std::string lastText = std::to_string(request_.endFrame);
    std::string untitled;
    const std::string sceneFile =
        saveSceneToRender(firstText, lastText, "frames " + firstText + "-" + lastText, untitled);
    if (sceneFile.empty()) return failed(untitled, "stopped");
    describeSubmission(sceneFile, first);
    // Must come before submitting, which divides frame offsets by this size to split them into
    // arrays.
    readArrayLimit();
    std::vector<FarmFrame*> all;
    // These point into frames_, as do the `before` links that submitChunks sets, so frames_ must
    // not be resized from here on.
    for (FarmFrame& frame : frames_) all.push_back(&frame);
    voice_.beginWaits();
    // A refused submission has already cancelled the earlier arrays and reported its error, so
    // only the status is left to return.
    if (!(request_.settings.farm.framesPerTask > 1 ? submitChunks(all) : submit(all)))
        return MStatus::kFailure;
    if (request_.detach) return handOver();
    files_.update(record_, false);
    return followHere();
}

void SlurmSequence::planFrames(int first, long long count) {
    // No stale completion word may count: every frame's log goes before anything runs.
    const std::vector<int>& listed = request_.frames;
    // Sized once, for the frames not carried over; this relies on carriedOver holding only frames
    // that this call asks for.
    frames_.resize(static_cast<std::size_t>(count) - record_.carriedOver.size());
    std::size_t next = 0;
    for (long long i = 0; i < count; ++i) {
        const long long number = listed.empty() ? first + i : listed[static_cast<std::size_t>(i)];
        if (record_.carries(static_cast<int>(number))) continue;  // completed by the resumed call
        FarmFrame& frame = frames_[next++];
        // Counted from the call's first frame, gaps included: with first 10, frame 12 gets 2 even
        // if 11 was carried over. Submitting replaces it with the index in the actual array.
        frame.index = number - first;
        frame.record.frame = static_cast<int>(number);
        frame.record.log = farm::logForFrame(request_.log, number);
        os_.removeFile(frame.record.log.c_str());
    }
}

void SlurmSequence::describeSubmission(const std::string& sceneFile, int first) {
    const FarmSettings& farm = request_.settings.farm;
    submission_.jobName = farm::jobName(sceneFile, first, request_.endFrame);
    submission_.partition = farm.partition;
    submission_.maxRunning = farm.maxRunning;
    submission_.submitOptions = farm.submitOptions;
    submission_.taskWords = farm.taskCommand;
    submission_.scene = sceneFile;
    submission_.logPattern = request_.log;
    // The base from which submit cuts arrays. With first frame 1 and an array size of 1001, frame
    // 1500 falls in block 1, whose array starts at frame 1002, and becomes task 498.
    submission_.firstFrame = first;
}

void SlurmSequence::readArrayLimit() {
    const frame::ProgramRun config =
        os_.runProgramWithin({"scontrol", "show", "config"}, "", farm::kSlurmCallMilliseconds);
    // When scontrol does not answer, the size set before stays in force.
    if (config.started && config.exitCode == 0) maxArraySize_ = farm::maxArraySize(config.output);
}

MStatus SlurmSequence::followHere() {
    // The callback runs only if the sequence was not stopped by a failed frame, so a stopped one
    // leaves the time where it is.
    const Ending ending = followToTheEnd([this] { timePastTheEnd(); });
    // The error line and the final report were already written on this path; framesFailed below
    // still needs its error line.
    if (ending == Ending::failed) return MStatus::kFailure;
    MPxCommand::setResult(kFinishedResult);
    if (ending == Ending::framesFailed) {
        voice_.error(failuresLine(record_));
        return MStatus::kFailure;
    }
    return MStatus::kSuccess;
}

std::string followProgram() {
    const std::string named = frame::os().environmentValue("BRELT_KVT_FOLLOW");
    return named.empty() ? "kvt_follow" : named;
}

std::string followerTrouble(const std::string& program, const frame::ProgramRun& run) {
    // Tested first because a program that was not found has not started either, and this message
    // tells the user what to set.
    if (run.notFound) return program + " is not on the path (BRELT_KVT_FOLLOW names it elsewhere)";
    if (!run.started) return "cannot run " + program + ": " + run.failure;
    if (run.timedOut) return run.failure + "; the sequence may still run";
    std::string said = farm::complaint(run.errors.empty() ? run.output : run.errors);
    if (!said.empty() && said.back() == '.') said.pop_back();  // the caller's line ends it
    return said;
}

// -detach true: the report and the follow state written, then a follower started that takes
// the sequence up from them; the call returns once it runs. A follower that cannot start
// leaves nothing on the farm.
MStatus SlurmSequence::handOver() {
    // Both fields must be set before finish writes the report, since the follower is given only
    // the report's path.
    record_.detached = true;
    record_.followerLog = followerLogPath(request_.reportPath);
    files_.finish(record_);
    saveFollowState();
    const std::string program = followProgram();
    const frame::ProgramRun start = os_.runProgram({program, "--start", request_.reportPath}, "");
    // The follower answers with its process id on the first line: "4711\n" gives "4711". Without a
    // newline the whole output is taken.
    const std::string pid = start.output.substr(0, start.output.find('\n'));
    // An empty id counts as a failure even with exit status 0, because nothing then shows that a
    // follower runs.
    if (!start.started || start.exitCode != 0 || pid.empty()) {
        cancelAllOrSay();
        return failed("-detach true could not start its follower: " +
                          followerTrouble(program, start) + ". Its Slurm jobs are cancelled.",
                      "stopped");
    }
    // The other endings close the waits in fail or followToTheEnd; a successful hand-over passes
    // through neither.
    voice_.endWaits();
    const std::string jobs = farm::jobsText(jobs_);
    // Quoted because the message shows it inside commands to type, where a path with spaces must
    // stay one word.
    const std::string report = "\"" + request_.reportPath + "\"";
    voice_.info("KVT: " + framesAskedText(record_) + " submitted to Slurm as job " + jobs +
                ", followed without the host by " + program + " (process " + pid + ", its log " +
                record_.followerLog + "); report " + request_.reportPath +
                (request_.pagePath.empty() ? "" : ", page " + request_.pagePath) +
                ". KVT -attach " + report + " follows it here; KVT -cancel " + report +
                " cancels it.");
    MPxCommand::setResult(("KVT: submitted to Slurm as job " + jobs + ", detached").c_str());
    return MStatus::kSuccess;
}

MStatus renderOnSlurm(const Request& request, RenderRecord& record, ReportFiles& files) {
    // Declared first so that it outlives the sequence, which speaks through it until run returns.
    HostVoice voice;
    return SlurmSequence(request, record, files, voice).run();
}

}  // namespace kvt
