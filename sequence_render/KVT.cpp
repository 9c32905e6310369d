#include "KVT.h"

#include <cstdint>
#include <cstdio>
#include <set>
#include <string>

#include "farm_render.h"
#include "farm_task.h"
#include "flag_reading.h"
#include "os_services.h"
#include "render_record.h"
#include "render_watch.h"
#include "report_files.h"

namespace {

constexpr unsigned int kPollMilliseconds = 5000;  // the pause before each later frame

std::string decimal(long long value) {
    char text[32];
    std::snprintf(text, sizeof text, "%lld", value);
    return text;
}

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

bool interruptRequested(void* computation) {
    return static_cast<MComputation*>(computation)->isInterruptRequested();
}

}  // namespace

KVT::~KVT() = default;

MStatus KVT::doIt(const MArgList& args) {
    frame::readFlag(args, "s", "status", status);
    const unsigned int endIndex = args.flagIndex("ef", "endFrame");
    if (endIndex == MArgList::kInvalidArgIndex || !args.get(endIndex + 1, endFrame)) {
        displayError("Failure Error : KVT needs -endFrame (-ef) with the last frame to render.");
        return MStatus::kFailure;
    }
    frame::readFlag(args, "log", "logPath", logPath);
    // The guards, each off unless given.
    const bool timed = frame::readFlag(args, "to", "timeout", timeout);
    const bool stallTimed = frame::readFlag(args, "sto", "stallTimeout", stallTimeout);
    errorWord = frame::readRepeatedFlag(args, "ew", "errorWord");

    frame::readFlag(args, "rt", "retries", retries);
    frame::readFlag(args, "of", "onFailure", onFailure);
    frame::readFlag(args, "pi", "pollInterval", pollInterval);
    frame::readFlag(args, "pg", "progress", progress);
    frame::readFlag(args, "rp", "report", report);
    const bool starts = frame::readFlag(args, "sf", "startFrame", startFrame);
    const bool onFarm = frame::readFlag(args, "fm", "farm", farm);
    frame::readFlag(args, "pt", "partition", partition);
    const bool limited = frame::readFlag(args, "mr", "maxRunning", maxRunning);
    const bool commanded = frame::readFlag(args, "tc", "taskCommand", taskCommand);
    submitOption = frame::readRepeatedFlag(args, "so", "submitOption");
    frame::readFlag(args, "rpg", "reportPage", reportPage);
    frame::readFlag(args, "rs", "resume", resume);

    // Calls that could never finish, or that ask for nonsense, end at once.
    auto refuse = [](const std::string& why) {
        displayError(("Failure Error : KVT " + why).c_str());
        return MStatus::kFailure;
    };
    const std::string logPathText = logPath.asChar();
    if (logPathText.empty()) return refuse("needs -logPath (-log) with the render log to watch.");
    if ((timed && !(timeout > 0)) || (stallTimed && !(stallTimeout > 0)))
        return refuse("-timeout and -stallTimeout take a number of seconds above 0.");
    if (retries < 0) return refuse("-retries takes a number of further attempts, 0 or more.");
    const std::string failurePolicy = onFailure.length() == 0 ? "stop" : onFailure.asChar();
    if (failurePolicy != "stop" && failurePolicy != "continue")
        return refuse("-onFailure takes stop or continue.");
    if (!(pollInterval >= 0.1 && pollInterval <= 86400))
        return refuse("-pollInterval takes a number of seconds from 0.1 to 86400.");
    for (const std::string& word : errorWord)
        if (word.empty()) return refuse("-errorWord takes a word that is not empty.");
    kvt::FarmSettings farmSettings;
    if (onFarm) {
        if (std::string(farm.asChar()) != "slurm")
            return refuse("-farm takes slurm, the one scheduler it knows.");
#if defined(_WIN32)
        return refuse("-farm slurm is not available on this platform: it has no Slurm client.");
#endif
        if (logPathText.find("{frame}") == std::string::npos)
            return refuse(
                "-farm slurm needs a -logPath with {frame} in it, one log per frame "
                "(render.{frame}.log).");
        if (limited && maxRunning < 1)
            return refuse("-maxRunning takes a number of frames running at once, 1 or more.");
        for (const std::string& option : submitOption)
            if (option.size() < 2 || option[0] != '-')
                return refuse("-submitOption takes one sbatch option, starting with -, not \"" +
                              option + "\".");
        const std::string template_ = commanded
                                          ? taskCommand.asChar()
                                          : frame::os().environmentValue("BRELT_KVT_TASK_COMMAND");
        if (template_.empty())
            return refuse(
                "-farm slurm needs the task's command line: -taskCommand (-tc) or the "
                "environment setting BRELT_KVT_TASK_COMMAND.");
        std::string why;
        if (!kvt::farm::splitWords(template_, farmSettings.taskCommand, why))
            return refuse("cannot read the task's command line: " + why + ".");
        farmSettings.scheduler = "slurm";
        farmSettings.partition = partition.asChar();
        farmSettings.maxRunning = maxRunning;
        farmSettings.submitOptions = submitOption;
    }
    kvt::RenderWatch watch;
    watch.log = logPathText;
    watch.errorWords = errorWord;
    watch.pollMilliseconds = static_cast<unsigned int>(pollInterval * 1000.0 + 0.5);
    watch.timeoutMilliseconds = timed ? timeout * 1000.0 : 0.0;
    watch.stallMilliseconds = stallTimed ? stallTimeout * 1000.0 : 0.0;

    frame::OsServices& os = frame::os();
    kvt::Settings settings;
    settings.timeout = timeout;
    settings.stallTimeout = stallTimeout;
    settings.errorWords = errorWord;
    settings.retries = retries;
    settings.onFailure = failurePolicy;
    settings.pollInterval = pollInterval;
    settings.hasStartFrame = starts;
    settings.startFrame = startFrame;
    settings.farm = farmSettings;
    kvt::RenderRecord record(settings, os.wallClockSeconds());
    record.log = logPathText;
    const double startedAt = os.nowMilliseconds();
    auto secondsSinceStart = [&]() { return (os.nowMilliseconds() - startedAt) / 1000.0; };
    auto writeReport = [&]() {
        if (report.length() == 0 && reportPage.length() == 0) return;
        const std::string json = record.json();
        if (report.length() > 0 && !os.replaceFile(report.asChar(), json))
            displayWarning(
                ("KVT: the report " + std::string(report.asChar()) + " could not be written.")
                    .c_str());
        if (reportPage.length() > 0 && !kvt::writeReportPage(json, reportPage.asChar()))
            displayWarning(("KVT: the report page " + std::string(reportPage.asChar()) +
                            " could not be written.")
                               .c_str());
    };

    MString sceneFile;
    bool firstPassDone = false;
    int currentFrame = 0;
    std::string nextFrameText;
    MComputation computation;
    computation.beginComputation();
    // Sleeps, then tells whether the user asked to stop; a request ends the sleep early.
    auto waitAndCheck = [&](unsigned int milliseconds) {
        return os.sleepUnlessInterrupted(milliseconds, interruptRequested, &computation);
    };
    auto interrupted = [&](bool logSaysCompleted) {
        computation.endComputation();
        record.state = "interrupted";
        record.endSeconds = secondsSinceStart();
        writeReport();
        displayError(("Failure Error : KVT interrupted; frame " + decimal(currentFrame) +
                      (logSaysCompleted ? " is complete (its log reports it completed); the "
                                          "frames after it are not rendered."
                                        : " is unfinished."))
                         .c_str());
        return MStatus::kFailure;
    };

    // A resumed call reads its earlier report before anything is moved, removed or saved.
    std::set<int> carried;
    if (resume.length() > 0) {
        const std::string scene = MGlobal::executeCommandStringResult("file -q -sn").asChar();
        std::string why;
        if (!kvt::completedFramesOf(resume.asChar(), scene, carried, why)) {
            computation.endComputation();
            return refuse("-resume: " + why);
        }
        record.resumedFrom = resume.asChar();
    }
    if (starts) MGlobal::executeCommand(("currentTime -e " + decimal(startFrame) + ";").c_str());
    if (!carried.empty()) {
        int firstFrame = 0;
        MGlobal::executeCommand("currentTime -q", firstFrame, false, false);
        for (const int frame : carried)
            if (frame >= firstFrame && frame <= endFrame) record.carriedOver.push_back(frame);
    }
    if (onFarm) {
        kvt::FarmRequest request;
        request.guards = watch;
        request.logPattern = logPathText;
        request.endFrame = endFrame;
        request.retries = retries;
        request.stopOnFailure = failurePolicy == "stop";
        request.progress = progress;
        request.farm = farmSettings;
        request.carriedOver = record.carriedOver;
        return kvt::renderOnSlurm(request, record, writeReport);
    }
    if (progress || report.length() > 0 || reportPage.length() > 0 || !carried.empty()) {
        record.scene = MGlobal::executeCommandStringResult("file -q -sn").asChar();
        int first = 0;
        MGlobal::executeCommand("currentTime -q", first, false, false);
        record.firstFrame = first;
        record.lastFrame = endFrame;
        if (progress)
            MGlobal::displayInfo(("KVT: rendering frames " + decimal(first) + "-" +
                                  decimal(endFrame) + " of " +
                                  (record.scene.empty() ? "an untitled scene" : record.scene) +
                                  ", log " + logPathText + record.resumeNote())
                                     .c_str());
    }
    writeReport();

    bool stopped = false;
    bool movesOn = false;  // the time moves to the next frame before the next pass
    const std::set<int> carriedOver(record.carriedOver.begin(), record.carriedOver.end());
    for (;;) {
        if (movesOn)
            MGlobal::executeCommand(("currentTime -e " + nextFrameText + ";").c_str(), false,
                                    false);
        MGlobal::executeCommand("currentTime -q", currentFrame, false, false);
        if (currentFrame > endFrame) break;

        const std::string frameText = decimal(currentFrame);
        nextFrameText = decimal(static_cast<long long>(currentFrame) + 1);
        if (carriedOver.count(currentFrame) != 0) {  // completed by the resumed call
            movesOn = true;
            if (currentFrame == INT32_MAX) break;
            continue;
        }
        if (firstPassDone) {
            MGlobal::executeCommand("print(\"Starting Rendering Frame \" + `currentTime -q`)",
                                    false, false);
            if (waitAndCheck(kPollMilliseconds)) return interrupted(false);
        }
        record.frames.emplace_back();
        record.frames.back().frame = currentFrame;
        kvt::FrameRecord& frame = record.frames.back();
        for (int attempt = 1; attempt <= 1 + retries; ++attempt) {
            if (attempt > 1)
                MGlobal::displayInfo(kvt::RenderRecord::retryLine(frame, 1 + retries).c_str());
            // Each attempt is a fresh pass of the same steps, in the same order.
            os.removeFile(logPathText.c_str());
            MGlobal::executeCommand(
                ("setAttr \"defaultRenderGlobals.startFrame\" " + frameText).c_str(), false, false);
            MGlobal::executeCommand(
                ("setAttr \"defaultRenderGlobals.endFrame\" " + frameText).c_str(), false, false);
            sceneFile = MGlobal::executeCommandStringResult("file -s", false, false);
            if (sceneFile.length() == 0) {
                // nothing to render: waiting on its log could never end
                computation.endComputation();
                record.frames.pop_back();
                record.state = "stopped";
                record.endSeconds = secondsSinceStart();
                writeReport();
                displayError(("Failure Error : KVT cannot render frame " + frameText +
                              ": saving the scene gave no file (an untitled scene is named "
                              "with file -rename PATH).")
                                 .c_str());
                return MStatus::kFailure;
            }
            MGlobal::executeCommand("batchRender -f \"" + quotedForMel(sceneFile) + "\"", false,
                                    false);
            firstPassDone = true;
            movesOn = true;

            kvt::Attempt tried;
            tried.number = attempt;
            tried.startSeconds = secondsSinceStart();
            bool completedAnyway = false;
            tried.outcome = kvt::watchRender(watch, interruptRequested, &computation,
                                             tried.logLines, completedAnyway);
            if (tried.outcome == kvt::Outcome::interrupted) {
                tried.endSeconds = secondsSinceStart();
                frame.attempts.push_back(tried);
                return interrupted(completedAnyway);
            }
            tried.endSeconds = secondsSinceStart();
            frame.attempts.push_back(tried);
            record.endSeconds = tried.endSeconds;
            writeReport();
            if (tried.outcome == kvt::Outcome::completed) break;
        }
        if (progress) MGlobal::displayInfo(record.frameLine(frame).c_str());
        if (!frame.completed() && failurePolicy == "stop") {
            stopped = true;
            break;
        }
        // The frame after the largest one cannot be named: the sequence ends there.
        if (currentFrame == INT32_MAX) break;
    }
    computation.endComputation();
    record.state = stopped ? "stopped" : "finished";
    record.endSeconds = secondsSinceStart();
    writeReport();
    if (progress) MGlobal::displayInfo(record.summaryLine().c_str());
    setResult("KTV Finish! \n");
    if (!record.failed().empty()) {
        displayError(record.failuresLine().c_str());
        return MStatus::kFailure;
    }
    return MStatus::kSuccess;
}
