#include "farm_render.h"

#include <cstdint>

#include "farm_sequence.h"
#include "paths.h"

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
    bool waitUnlessStopped(unsigned int milliseconds) override {
        return frame::os().sleepUnlessInterrupted(milliseconds, computationInterrupted,
                                                  &computation_);
    }

  private:
    MComputation computation_;
};

}  // namespace

MStatus SlurmSequence::run() {
    startedAt_ = os_.nowMilliseconds();
    record_.scene = MGlobal::executeCommandStringResult("file -q -sn").asChar();
    if (!record_.scene.empty())
        record_.sceneFile = absolutePath(record_.scene, os_.currentFolder());
    int first = 0;
    if (request_.frames.empty())
        MGlobal::executeCommand("currentTime -q", first, false, false);
    else
        first = request_.frames.front();
    record_.firstFrame = first;
    record_.lastFrame = request_.endFrame;
    record_.log = request_.log;
    if (first > request_.endFrame) {  // nothing asked: as on this machine, done at once
        record_.state = "finished";
        files_.finish(record_);
        MPxCommand::setResult("KTV Finish! \n");  // the command's documented result
        return MStatus::kSuccess;
    }
    const std::vector<int>& listed = request_.frames;
    const long long count = listed.empty() ? static_cast<long long>(request_.endFrame) - first + 1
                                           : static_cast<long long>(listed.size());
    if (count > kMostFarmFrames)
        return failed("-farm slurm renders at most " + std::to_string(kMostFarmFrames) +
                          " frames in one call (Slurm's largest job array); split the range.",
                      "stopped");
    if (request_.progress)
        voice_.info("KVT: rendering " + record_.framesAskedText() + " of " +
                    (record_.scene.empty() ? "an untitled scene" : record_.scene) +
                    " on Slurm, logs " + request_.log + record_.resumeNote());

    // No stale completion word may count: every frame's log goes before anything runs.
    frames_.resize(static_cast<std::size_t>(count) - record_.carriedOver.size());
    std::size_t next = 0;
    for (long long i = 0; i < count; ++i) {
        const long long number = listed.empty() ? first + i : listed[static_cast<std::size_t>(i)];
        if (std::binary_search(record_.carriedOver.begin(), record_.carriedOver.end(),
                               static_cast<int>(number)))
            continue;  // completed by the resumed call
        FarmFrame& frame = frames_[next++];
        frame.index = number - first;
        frame.record.frame = static_cast<int>(number);
        frame.record.log = farm::logForFrame(request_.log, number);
        os_.removeFile(frame.record.log.c_str());
    }
    if (frames_.empty()) {  // every frame carried over: the end, at once
        record_.state = "finished";
        files_.finish(record_);
        if (request_.endFrame != INT32_MAX)
            MGlobal::executeCommand(
                ("currentTime -e " + std::to_string(request_.endFrame + 1LL) + ";").c_str(), false,
                false);
        MPxCommand::setResult("KTV Finish! \n");  // the command's documented result
        return MStatus::kSuccess;
    }
    const std::string firstText = std::to_string(first);
    const std::string lastText = std::to_string(request_.endFrame);
    MGlobal::executeCommand(("setAttr \"defaultRenderGlobals.startFrame\" " + firstText).c_str(),
                            false, false);
    MGlobal::executeCommand(("setAttr \"defaultRenderGlobals.endFrame\" " + lastText).c_str(),
                            false, false);
    const std::string sceneFile =
        MGlobal::executeCommandStringResult("file -s", false, false).asChar();
    if (sceneFile.empty())
        return failed("cannot render frames " + firstText + "-" + lastText +
                          ": saving the scene gave no file (an untitled scene is named with file "
                          "-rename PATH).",
                      "stopped");

    submission_.jobName = farm::jobName(sceneFile, first, request_.endFrame);
    submission_.partition = request_.settings.farm.partition;
    submission_.maxRunning = request_.settings.farm.maxRunning;
    submission_.submitOptions = request_.settings.farm.submitOptions;
    submission_.taskWords = request_.settings.farm.taskCommand;
    submission_.scene = sceneFile;
    submission_.logPattern = request_.log;
    submission_.firstFrame = first;
    std::vector<FarmFrame*> all;
    for (FarmFrame& frame : frames_) all.push_back(&frame);
    const frame::ProgramRun config = os_.runProgram({"scontrol", "show", "config"}, "");
    if (config.started && config.exitCode == 0) maxArraySize_ = farm::maxArraySize(config.output);
    voice_.beginWaits();
    if (!(request_.settings.farm.framesPerTask > 1 ? submitChunks(all) : submit(all)))
        return MStatus::kFailure;
    files_.update(record_, false);

    switch (follow()) {
        case Followed::stopped:
            interrupted();
            return MStatus::kFailure;
        case Followed::failed:
            return MStatus::kFailure;
        case Followed::toTheEnd:
            break;
    }
    voice_.endWaits();
    if (record_.state == "running") {
        record_.state = "finished";
        if (request_.endFrame != INT32_MAX)
            MGlobal::executeCommand(
                ("currentTime -e " + std::to_string(request_.endFrame + 1LL) + ";").c_str(), false,
                false);
    }
    record_.endSeconds = secondsSinceStart();
    if (record_.state == "stopped") record_.findNotRendered(record_.firstFrame, record_.lastFrame);
    files_.finish(record_);
    if (request_.progress) voice_.info(record_.summaryLine());
    MPxCommand::setResult("KTV Finish! \n");  // the command's documented result
    if (!record_.failed().empty()) {
        voice_.error(record_.failuresLine());
        return MStatus::kFailure;
    }
    return MStatus::kSuccess;
}

MStatus renderOnSlurm(const Request& request, RenderRecord& record, ReportFiles& files) {
    HostVoice voice;
    return SlurmSequence(request, record, files, voice).run();
}

}  // namespace kvt
