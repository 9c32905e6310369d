/*
 * Turns the flags of a rendering call into a Request, ending at the first thing that does not fit,
 * with the reason in `refusal`. readRequest takes the frames first, then the guards, then the farm
 * when -farm is given, and last the checks that tie flags to a farm or a report. The helpers write
 * into the request as they go, so after a false answer it is half filled and only the refusal is
 * of use.
 */
#include "request.h"

#include "QuorralBatch.flags.h"
#include "os_services.h"
#include "report/frame_list.h"
#include "slurm/slurm_words.h"

namespace kvt {
namespace {

namespace flag = flags::KVT;

// Each -submitOption one sbatch option that does not set what KVT sets itself; false with why.
bool submitOptionsFit(const std::vector<std::string>& options, std::string& refusal) {
    for (const std::string& option : options) {
        // A lone "-" is refused as well. sbatchWords puts these words before the script, where
        // sbatch would take a word without a dash for the script itself.
        if (option.size() < 2 || option[0] != '-') {
            refusal =
                "-submitOption takes one sbatch option, starting with -, not \"" + option + "\".";
            return false;
        }
        // The answer is the long name even for a short or cut form, so "-a0-3" and "--arr=0-3" are
        // both refused as --array.
        const std::string own = farm::optionKvtSets(option);
        if (!own.empty()) {
            refusal = "-submitOption cannot set " + own + " (\"" + option +
                      "\"): KVT sets it itself, and the job would not be the one it follows.";
            return false;
        }
    }
    return true;
}

// The task's command line, from -taskCommand or the environment, as its words; false with why.
bool readTaskCommand(const MArgList& args, std::vector<std::string>& words, std::string& refusal) {
    MString taskCommand;
    // The environment is asked only when readFlag answers false, so a -taskCommand read as empty
    // text is refused below, not replaced.
    const std::string line = frame::readFlag(args, flag::taskCommand, taskCommand)
                                 ? taskCommand.asChar()
                                 : frame::os().environmentValue("BRELT_KVT_TASK_COMMAND");
    if (line.empty()) {
        refusal =
            "-farm slurm needs the task's command line: -taskCommand (-tc) or the "
            "environment setting BRELT_KVT_TASK_COMMAND.";
        return false;
    }
    std::string why;
    // A line of blanks alone gets past the check above and is refused here, since splitWords wants
    // at least one word.
    if (!farm::splitWords(line, words, why)) {
        refusal = "cannot read the task's command line: " + why + ".";
        return false;
    }
    return true;
}

// The farm's own flags; false with why.
bool readFarm(const MArgList& args, const std::string& log, FarmSettings& farm,
              std::string& refusal) {
    MString scheduler, partition;
    if (!frame::readChecked(args, flag::farm, scheduler, refusal)) return false;
#if defined(_WIN32)
    refusal = "-farm slurm is not available on this platform: it has no Slurm client.";
    return false;
#endif
    // logForFrame changes nothing but {frame}, so without it all frames would share one log name.
    // A farm call with no -logPath also ends here, as its log is empty.
    if (log.find("{frame}") == std::string::npos) {
        refusal =
            "-farm slurm needs a -logPath with {frame} in it, one log per frame "
            "(render.{frame}.log).";
        return false;
    }
    if (!frame::readChecked(args, flag::maxRunning, farm.maxRunning, refusal) ||
        !frame::readChecked(args, flag::framesPerTask, farm.framesPerTask, refusal))
        return false;
    frame::readFlag(args, flag::partition, partition);
    frame::readFlag(args, flag::submitOption, farm.submitOptions);
    if (!submitOptionsFit(farm.submitOptions, refusal) ||
        !readTaskCommand(args, farm.taskCommand, refusal))
        return false;
    // A scheduler that is not empty is what makes request.onFarm() true. It is set last, so a
    // refused farm never sets it.
    farm.scheduler = scheduler.asChar();
    farm.partition = partition.asChar();
    return true;
}

// -frames, or -endFrame: the frames asked; false with why.
bool readFrames(const MArgList& args, Request& request, std::string& refusal) {
    // -frames lists the frames instead of a range from the current one to -endFrame
    MString text;
    if (frame::readFlag(args, flag::frames, text)) {
        if (!frame::passes(args, flag::framesAlone, refusal)) return false;
        std::string why;
        if (!readFrameList(text.asChar(), kMostListedFrames, request.frames, why)) {
            refusal = "-frames " + why;
            return false;
        }
        // The list is ascending, so its last frame ends the range: 3, 7, 12 gives 12. back() needs
        // a list that is not empty.
        request.endFrame = request.frames.back();
        return true;
    }
    const unsigned int endIndex =
        args.flagIndex(flag::endFrame.names.shortName, flag::endFrame.names.longName);
    if (endIndex == MArgList::kInvalidArgIndex) {
        refusal = "needs -endFrame (-ef) with the last frame to render.";
        return false;
    }
    // The value is the argument right after the flag; get fails when it is absent or no whole
    // number.
    if (!args.get(endIndex + 1, request.endFrame)) {
        refusal = "-endFrame takes a whole frame number, the last frame to render.";
        return false;
    }
    return true;
}

// The guards, retries and what a failure for good does; false with why.
bool readGuards(const MArgList& args, Settings& settings, std::string& refusal) {
    MString onFailure;
    if (!frame::passes(args, flag::timeoutsAboveZero, refusal) ||
        !frame::readChecked(args, flag::timeout, settings.timeout, refusal) ||
        !frame::readChecked(args, flag::stallTimeout, settings.stallTimeout, refusal) ||
        !frame::readChecked(args, flag::retries, settings.retries, refusal) ||
        !frame::readChecked(args, flag::onFailure, onFailure, refusal) ||
        !frame::readChecked(args, flag::pollInterval, settings.pollInterval, refusal) ||
        !frame::readChecked(args, flag::errorWord, settings.errorWords, refusal))
        return false;
    // stopOnFailure() compares this text with "stop"; any other text lets the sequence go on.
    settings.onFailure = onFailure.asChar();
    return true;
}

}  // namespace

// An empty log is not refused here for a call on this machine: checkRequest decides, since a call
// that renders no frame needs none.
bool readRequest(const MArgList& args, Request& request, std::string& refusal) {
    if (!readFrames(args, request, refusal)) return false;
    MString log, report, page, resume;
    frame::readFlag(args, flag::logPath, log);
    request.log = log.asChar();
    // the flags of no part of their own ask for more than the range: guards, files, a farm
    request.beyondTheRange = frame::anyGiven(args, flag::kAll, "");
    Settings& settings = request.settings;
    if (!readGuards(args, settings, refusal)) return false;
    frame::readFlag(args, flag::progress, request.progress);
    frame::readFlag(args, flag::report, report);
    // Frame 0 is a real frame, so whether the flag was given is kept apart from its value; without
    // it checkRequest asks the host's current time.
    settings.hasStartFrame = frame::readFlag(args, flag::startFrame, settings.startFrame);
    frame::readFlag(args, flag::reportPage, page);
    frame::readFlag(args, flag::resume, resume);
    request.reportPath = report.asChar();
    request.pagePath = page.asChar();
    request.resumePath = resume.asChar();
    if (frame::given(args, flag::farm.names) &&
        !readFarm(args, request.log, settings.farm, refusal))
        return false;
    double queueTimeout = 0;
    if (!frame::passes(args, flag::framesPerTaskOnFarm, refusal) ||
        !frame::readChecked(args, flag::queueTimeout, queueTimeout, refusal) ||
        !frame::passes(args, flag::detachOnFarm, refusal) ||
        !frame::passes(args, flag::detachWithReport, refusal))
        return false;
    // Seconds become milliseconds: 90 gives 90000, and 0 stays 0, a wait without end.
    request.queueTimeoutMilliseconds = queueTimeout * 1000.0;
    frame::readFlag(args, flag::detach, request.detach);
    // This copies the log and the guards, so it must follow their reading; a later change to the
    // settings would not reach the watcher.
    setWatch(request);
    return true;
}

}  // namespace kvt
