// The KVT command: its flags read and checked, an earlier report carried over, then the
// sequence rendered on this machine (local/) or on a farm (farm/).
#include "KVT.h"

#include <algorithm>
#include <string>
#include <utility>

#include "farm_render.h"
#include "flag_reading.h"
#include "frame_list.h"
#include "local_sequence.h"
#include "os_services.h"
#include "render_record.h"
#include "report_files.h"
#include "request.h"

namespace {

MStatus refuse(const std::string& why) {
    MPxCommand::displayError(("Failure Error : KVT " + why).c_str());
    return MStatus::kFailure;
}

}  // namespace

KVT::~KVT() = default;

MStatus KVT::doIt(const MArgList& args) {
    frame::readFlag(args, "s", "status", status);
    // a detached farm sequence, followed again or ended: a call of its own
    MString detachedReport;
    if (frame::readFlag(args, "at", "attach", detachedReport))
        return kvt::attachTo(detachedReport.asChar());
    if (frame::readFlag(args, "cn", "cancel", detachedReport))
        return kvt::cancelDetached(detachedReport.asChar());
    if (frame::readFlag(args, "qr", "query", detachedReport))
        return kvt::queryDetached(detachedReport.asChar());
    const unsigned int endIndex = args.flagIndex("ef", "endFrame");
    // -frames lists the frames instead of a range from the current one to -endFrame
    std::vector<int> listed;
    if (args.flagIndex("fs", "frames") != MArgList::kInvalidArgIndex) {
        MString text;
        if (!frame::readFlag(args, "fs", "frames", text))
            return refuse("-frames takes a list of frames, such as \"1-10,20,30-40x2\".");
        if (endIndex != MArgList::kInvalidArgIndex ||
            args.flagIndex("sf", "startFrame") != MArgList::kInvalidArgIndex)
            return refuse(
                "-frames names the frames itself: give it without -startFrame and "
                "-endFrame.");
        std::string why;
        if (!kvt::readFrameList(text.asChar(), kvt::kMostListedFrames, listed, why))
            return refuse("-frames " + why);
        endFrame = listed.back();
    } else if (endIndex == MArgList::kInvalidArgIndex) {
        return refuse("needs -endFrame (-ef) with the last frame to render.");
    } else if (!args.get(endIndex + 1, endFrame)) {
        return refuse("-endFrame takes a whole frame number, the last frame to render.");
    }
    frame::readFlag(args, "log", "logPath", logPath);
    kvt::Request request;
    std::string refusal;
    if (!kvt::readRequest(args, endFrame, logPath.asChar(), request, refusal))
        return refuse(refusal);
    request.frames = std::move(listed);
    if (request.log.empty()) {
        // past the end frame nothing renders, and no log is waited on
        int firstFrame = request.settings.startFrame;
        if (!request.settings.hasStartFrame)
            MGlobal::executeCommand("currentTime -q", firstFrame, false, false);
        if (!request.frames.empty() || firstFrame <= endFrame) return refuse(kvt::kNeedsLog);
        if (!request.beyondTheRange) {
            MPxCommand::setResult(kvt::kFinishedResult);
            return MStatus::kSuccess;
        }
    }

    // The scene, asked once for the checks below that need it.
    const bool writesFiles = !request.reportPath.empty() || !request.pagePath.empty();
    const std::string scene = writesFiles || !request.resumePath.empty()
                                  ? MGlobal::executeCommandStringResult("file -q -sn").asChar()
                                  : "";
    // A report or page must not replace what the call renders from, nor each other.
    if (writesFiles) {
        const std::pair<const char*, const std::string*> written[] = {
            {"-report", &request.reportPath}, {"-reportPage", &request.pagePath}};
        for (const auto& [flag, file] : written) {
            if (file->empty()) continue;
            frame::OsServices& os = frame::os();
            const std::string is = std::string(flag) + " names ";
            if (!scene.empty() && os.sameFile(file->c_str(), scene.c_str()))
                return refuse(is + "the scene file itself (" + *file + ").");
            if (!request.onFarm() && os.sameFile(file->c_str(), request.log.c_str()))
                return refuse(is + "the render log (" + *file + ").");
        }
        if (!request.reportPath.empty() && !request.pagePath.empty() &&
            frame::os().sameFile(request.reportPath.c_str(), request.pagePath.c_str()))
            return refuse("-report and -reportPage name the same file (" + request.reportPath +
                          ").");
        // known before anything renders, not after the last frame
        for (const auto& [flag, file] : written) {
            std::string why;
            if (!file->empty() && !frame::os().canReplaceFile(file->c_str(), why))
                return refuse(std::string(flag) + " cannot be written: " + why + ".");
        }
    }
    // a second sequence must not take over the report (and follow state) of one that runs
    std::string running;
    if (request.detach && kvt::isStillRunning(request.reportPath, running))
        return refuse("-detach true: " + running);
    kvt::RenderRecord record(request.settings, frame::os().wallClockSeconds());
    record.log = request.log;
    record.listed = request.frames;
    // A resumed call reads its earlier report before anything is moved, removed or saved.
    kvt::RenderRecord earlier;
    if (!request.resumePath.empty()) {
        std::string why;
        if (!kvt::readResumedReport(request.resumePath, scene, earlier, why))
            return refuse("-resume: " + why);
    }
    if (request.settings.hasStartFrame)
        MGlobal::executeCommand(
            ("currentTime -e " + std::to_string(request.settings.startFrame) + ";").c_str());
    if (!request.resumePath.empty()) {
        int firstFrame = 0;
        if (request.frames.empty())
            MGlobal::executeCommand("currentTime -q", firstFrame, false, false);
        // those beyond the frames asked stay in the report, so that a later resume keeps them
        record.carryFrom(request.resumePath, std::move(earlier), [&](int frame) {
            return request.frames.empty()
                       ? frame >= firstFrame && frame <= endFrame
                       : std::binary_search(request.frames.begin(), request.frames.end(), frame);
        });
    }
    kvt::ReportFiles files(request.reportPath, request.pagePath, request.watch.pollMilliseconds,
                           [](const std::string& line) { MGlobal::displayWarning(line.c_str()); });
    const MStatus rendered = request.onFarm() ? kvt::renderOnSlurm(request, record, files)
                                              : kvt::LocalSequence(request, record, files).run();
    // a report the pipeline reads and cannot find is no success
    if (!files.unwritten().empty()) {
        MPxCommand::displayError(("Failure Error : " + files.unwritten()).c_str());
        return MStatus::kFailure;
    }
    return rendered;
}
