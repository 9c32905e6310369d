// The KVT command: its request read and checked (request/), an earlier report carried over,
// then the sequence rendered on this machine (local/) or on a farm (farm/); or a call on a
// detached farm sequence.
#include "KVT.h"

#include <string>
#include <utility>

#include "QuorralBatch.flags.h"
#include "farm/farm_render.h"
#include "local/local_sequence.h"
#include "os_services.h"
#include "report/render_record.h"
#include "report/report_files.h"
#include "request/request.h"
#include "request/request_checks.h"
#include "request/sequence_start.h"

namespace {

MStatus refuse(const std::string& why) {
    MPxCommand::displayError(("Failure Error : KVT " + why).c_str());
    return MStatus::kFailure;
}

}  // namespace

KVT::~KVT() = default;

MStatus KVT::doIt(const MArgList& args) {
    namespace flag = flags::KVT;
    frame::readFlag(args, flag::status, status);
    // a detached farm sequence, followed again, ended or told of: a call of its own
    MString detachedReport;
    if (frame::readFlag(args, flag::attach, detachedReport))
        return kvt::attachTo(detachedReport.asChar());
    if (frame::readFlag(args, flag::cancel, detachedReport))
        return kvt::cancelDetached(detachedReport.asChar());
    if (frame::readFlag(args, flag::query, detachedReport))
        return kvt::queryDetached(detachedReport.asChar());

    kvt::Request request;
    kvt::RenderRecord earlier;  // of a resumed call
    std::string refusal;
    if (!kvt::readRequest(args, request, refusal)) return refuse(refusal);
    endFrame = request.endFrame;
    logPath = request.log.c_str();
    const kvt::Verdict verdict = kvt::checkRequest(request, earlier, refusal);
    if (verdict == kvt::Verdict::refused) return refuse(refusal);
    if (verdict == kvt::Verdict::nothingToRender) {
        MPxCommand::setResult(kvt::kFinishedResult);
        return MStatus::kSuccess;
    }
    kvt::RenderRecord record(request.settings, frame::os().wallClockSeconds());
    record.log = request.log;
    record.listed = request.frames;
    if (request.settings.hasStartFrame) kvt::moveTimeTo(request.settings.startFrame);
    kvt::carryResumed(request, std::move(earlier), record);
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
