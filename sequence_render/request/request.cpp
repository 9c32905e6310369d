/*
 * Turns the flags of a render call into a Request, or stops at the first problem it finds with a
 * sentence in refusal. readRequest takes the frames first, then the log, the guards and the file
 * paths, then the farm and the flags tied to it. That order counts: onFarm() looks at the
 * scheduler, which readFarm fills in, so the checks of -framesPerTask and -detach must follow it.
 * setWatch closes the reading, because it derives the watcher's values from settled settings. A
 * refused Request may be partly filled.
 */
#include "request.h"

#include "flag_reading.h"
#include "os_services.h"
#include "report/frame_list.h"
#include "slurm/slurm_words.h"

namespace kvt {
namespace {

// The farm's own flags; false with why.
bool readFarm(const MArgList& args, const std::string& log, FarmSettings& farm,
              std::string& refusal) {
    MString scheduler, partition, taskCommand;
    int maxRunning = 0, framesPerTask = 1;
    frame::readFlag(args, "fm", "farm", scheduler);
    frame::readFlag(args, "pt", "partition", partition);
    // These two tell a number that was given from the default: -maxRunning 0 is refused below,
    // while no -maxRunning leaves 0, no limit.
    const bool limited = frame::readFlag(args, "mr", "maxRunning", maxRunning);
    const bool chunked = frame::readFlag(args, "fpt", "framesPerTask", framesPerTask);
    const bool commanded = frame::readFlag(args, "tc", "taskCommand", taskCommand);
    const std::vector<std::string> submitOptions =
        frame::readRepeatedFlag(args, "so", "submitOption");
    if (std::string(scheduler.asChar()) != "slurm") {
        refusal = "-farm takes slurm, the one scheduler it knows.";
        return false;
    }
#if defined(_WIN32)
    // On Windows the function ends here, but a scheduler other than slurm has already had its own
    // refusal.
    refusal = "-farm slurm is not available on this platform: it has no Slurm client.";
    return false;
#endif
    if (log.find("{frame}") == std::string::npos) {
        refusal =
            "-farm slurm needs a -logPath with {frame} in it, one log per frame "
            "(render.{frame}.log).";
        return false;
    }
    if (limited && maxRunning < 1) {
        refusal = "-maxRunning takes a number of frames running at once, 1 or more.";
        return false;
    }
    if (chunked && framesPerTask < 1) {
        refusal = "-framesPerTask takes a number of frames each task renders, 1 or more.";
        return false;
    }
    for (const std::string& option : submitOptions) {
        // The length is tested first, so option[0] is there to read; a lone "-" is refused along
        // with the empty option.
        if (option.size() < 2 || option[0] != '-') {
            refusal =
                "-submitOption takes one sbatch option, starting with -, not \"" + option + "\".";
            return false;
        }
        const std::string own = farm::optionKvtSets(option);
        if (!own.empty()) {
            refusal = "-submitOption cannot set " + own + " (\"" + option +
                      "\"): KVT sets it itself, and the job would not be the one it follows.";
            return false;
        }
    }
    // The flag wins over the environment, even when it is given empty: then line is empty and the
    // call is refused rather than falling back.
    const std::string line =
        commanded ? taskCommand.asChar() : frame::os().environmentValue("BRELT_KVT_TASK_COMMAND");
    if (line.empty()) {
        refusal =
            "-farm slurm needs the task's command line: -taskCommand (-tc) or the "
            "environment setting BRELT_KVT_TASK_COMMAND.";
        return false;
    }
    std::string why;
    if (!farm::splitWords(line, farm.taskCommand, why)) {
        refusal = "cannot read the task's command line: " + why + ".";
        return false;
    }
    // A scheduler name is what makes onFarm() true, so it is written after the last check: a
    // refused farm leaves it unset.
    farm.scheduler = "slurm";
    farm.partition = partition.asChar();
    farm.maxRunning = maxRunning;
    farm.framesPerTask = framesPerTask;
    farm.submitOptions = submitOptions;
    return true;
}

// -frames, or -endFrame: the frames asked; false with why.
bool readFrames(const MArgList& args, Request& request, std::string& refusal) {
    const unsigned int endIndex = args.flagIndex("ef", "endFrame");
    // -frames lists the frames instead of a range from the current one to -endFrame
    if (args.flagIndex("fs", "frames") != MArgList::kInvalidArgIndex) {
        MString text;
        if (!frame::readFlag(args, "fs", "frames", text)) {
            refusal = "-frames takes a list of frames, such as \"1-10,20,30-40x2\".";
            return false;
        }
        if (endIndex != MArgList::kInvalidArgIndex ||
            args.flagIndex("sf", "startFrame") != MArgList::kInvalidArgIndex) {
            refusal = "-frames names the frames itself: give it without -startFrame and -endFrame.";
            return false;
        }
        std::string why;
        if (!readFrameList(text.asChar(), kMostListedFrames, request.frames, why)) {
            refusal = "-frames " + why;
            return false;
        }
        // The list is ascending, so its last entry is the highest frame: "1-10,20" gives 20.
        // back() needs at least one entry, so a successful read must not leave the list empty.
        request.endFrame = request.frames.back();
        return true;
    }
    if (endIndex == MArgList::kInvalidArgIndex) {
        refusal = "needs -endFrame (-ef) with the last frame to render.";
        return false;
    }
    if (!args.get(endIndex + 1, request.endFrame)) {
        refusal = "-endFrame takes a whole frame number, the last frame to render.";
        return false;
    }
    return true;
}

}  // namespace

bool readRequest(const MArgList& args, Request& request, std::string& refusal) {
    if (!readFrames(args, request, refusal)) return false;
    MString logPath;
    frame::readFlag(args, "log", "logPath", logPath);
    // An empty path is accepted here; checkRequest refuses it later if a frame would render.
    request.log = logPath.asChar();
    const std::string& log = request.log;
    static const char* const kBeyondTheRange[][2] = {
        {"to", "timeout"},       {"sto", "stallTimeout"}, {"ew", "errorWord"},
        {"rt", "retries"},       {"of", "onFailure"},     {"pi", "pollInterval"},
        {"pg", "progress"},      {"rp", "report"},        {"sf", "startFrame"},
        {"rpg", "reportPage"},   {"rs", "resume"},        {"fm", "farm"},
        {"qto", "queueTimeout"}, {"fs", "frames"},        {"fpt", "framesPerTask"},
        {"dt", "detach"}};
    // One flag found is enough. With beyondTheRange set, checkRequest does not answer
    // nothingToRender for a call that has no log and no frame to render.
    for (const auto& flag : kBeyondTheRange)
        request.beyondTheRange |= args.flagIndex(flag[0], flag[1]) != MArgList::kInvalidArgIndex;
    Settings& settings = request.settings;
    // The guards, each off unless given.
    const bool timed = frame::readFlag(args, "to", "timeout", settings.timeout);
    const bool stallTimed = frame::readFlag(args, "sto", "stallTimeout", settings.stallTimeout);
    settings.errorWords = frame::readRepeatedFlag(args, "ew", "errorWord");
    frame::readFlag(args, "rt", "retries", settings.retries);
    MString onFailure, report, page, resume;
    frame::readFlag(args, "of", "onFailure", onFailure);
    frame::readFlag(args, "pi", "pollInterval", settings.pollInterval);
    frame::readFlag(args, "pg", "progress", request.progress);
    frame::readFlag(args, "rp", "report", report);
    settings.hasStartFrame = frame::readFlag(args, "sf", "startFrame", settings.startFrame);
    frame::readFlag(args, "rpg", "reportPage", page);
    frame::readFlag(args, "rs", "resume", resume);
    request.reportPath = report.asChar();
    request.pagePath = page.asChar();
    request.resumePath = resume.asChar();

    // The form !(x > 0) also refuses NaN, which x <= 0 would let through.
    if ((timed && !(settings.timeout > 0)) || (stallTimed && !(settings.stallTimeout > 0))) {
        refusal = "-timeout and -stallTimeout take a number of seconds above 0.";
        return false;
    }
    // 0 means off, whatever the field held before its flag was looked for.
    if (!timed) settings.timeout = 0;
    if (!stallTimed) settings.stallTimeout = 0;
    if (settings.retries < 0) {
        refusal = "-retries takes a number of further attempts, 0 or more.";
        return false;
    }
    // At the limit the last attempt is number 1000001, well inside an int.
    if (settings.retries > kMostRetries) {
        refusal = "-retries takes at most " + std::to_string(kMostRetries) + " further attempts.";
        return false;
    }
    // Absent or empty, the flag means stop.
    settings.onFailure = onFailure.length() == 0 ? "stop" : onFailure.asChar();
    if (settings.onFailure != "stop" && settings.onFailure != "continue") {
        refusal = "-onFailure takes stop or continue.";
        return false;
    }
    // Checked without the flag too, so the default interval must lie in the range. The top, 86400
    // seconds, becomes 86400000 milliseconds in setWatch and fits its unsigned int.
    if (!(settings.pollInterval >= 0.1 && settings.pollInterval <= 86400)) {
        refusal = "-pollInterval takes a number of seconds from 0.1 to 86400.";
        return false;
    }
    for (const std::string& word : settings.errorWords)
        if (word.empty()) {
            refusal = "-errorWord takes a word that is not empty.";
            return false;
        }
    if (args.flagIndex("fm", "farm") != MArgList::kInvalidArgIndex &&
        !readFarm(args, log, settings.farm, refusal))
        return false;
    if (args.flagIndex("fpt", "framesPerTask") != MArgList::kInvalidArgIndex && !request.onFarm()) {
        refusal =
            "-framesPerTask is for -farm slurm; on this machine the frames render one "
            "after another anyway.";
        return false;
    }
    // A local holds the seconds, so that without the flag the request keeps its 0, wait for ever;
    // 2.5 becomes 2500 milliseconds.
    double queueTimeout = 0;
    if (frame::readFlag(args, "qto", "queueTimeout", queueTimeout)) {
        if (!(queueTimeout > 0)) {
            refusal = "-queueTimeout takes a number of seconds above 0.";
            return false;
        }
        request.queueTimeoutMilliseconds = queueTimeout * 1000.0;
    }

    // -detach false asks for nothing, so it skips both checks and is accepted without a farm.
    if (frame::readFlag(args, "dt", "detach", request.detach) && request.detach) {
        if (!request.onFarm()) {
            refusal =
                "-detach true is for -farm slurm: on this machine the host itself renders "
                "the frames.";
            return false;
        }
        if (request.reportPath.empty()) {
            refusal =
                "-detach true needs -report (-rp): the follower keeps it, and -attach and "
                "-cancel read it.";
            return false;
        }
    }
    // Must come last: it copies the log and error words and turns seconds into milliseconds, 0.1
    // into 100, so a setting changed after it would not reach the watcher.
    setWatch(request);
    return true;
}

}  // namespace kvt
