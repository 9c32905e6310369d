#include "request_checks.h"

#include <algorithm>
#include <utility>

#include "os_services.h"
#include "report/report_files.h"
#include "request/sequence_start.h"

namespace kvt {
namespace {

// A report or page must not replace what the call renders from, nor each other, and must be
// writable before anything renders, not found unwritable after the last frame.
bool writtenFilesFit(const Request& request, const std::string& scene, std::string& refusal) {
    const std::pair<const char*, const std::string*> written[] = {
        {"-report", &request.reportPath}, {"-reportPage", &request.pagePath}};
    frame::OsServices& os = frame::os();
    for (const auto& [flag, file] : written) {
        if (file->empty()) continue;
        const std::string is = std::string(flag) + " names ";
        if (!scene.empty() && os.sameFile(file->c_str(), scene.c_str())) {
            refusal = is + "the scene file itself (" + *file + ").";
            return false;
        }
        if (!request.onFarm() && os.sameFile(file->c_str(), request.log.c_str())) {
            refusal = is + "the render log (" + *file + ").";
            return false;
        }
    }
    if (!request.reportPath.empty() && !request.pagePath.empty() &&
        os.sameFile(request.reportPath.c_str(), request.pagePath.c_str())) {
        refusal = "-report and -reportPage name the same file (" + request.reportPath + ").";
        return false;
    }
    for (const auto& [flag, file] : written) {
        std::string why;
        if (!file->empty() && !os.canReplaceFile(file->c_str(), why)) {
            refusal = std::string(flag) + " cannot be written: " + why + ".";
            return false;
        }
    }
    return true;
}

}  // namespace

Verdict checkRequest(const Request& request, RenderRecord& earlier, std::string& refusal) {
    if (request.log.empty()) {
        // past the end frame nothing renders, and no log is waited on
        int firstFrame = request.settings.startFrame;
        if (!request.settings.hasStartFrame)
            MGlobal::executeCommand("currentTime -q", firstFrame, false, false);
        if (!request.frames.empty() || firstFrame <= request.endFrame) {
            refusal = kNeedsLog;
            return Verdict::refused;
        }
        if (!request.beyondTheRange) return Verdict::nothingToRender;
    }
    // the scene, asked once for the checks that need it
    const bool writesFiles = !request.reportPath.empty() || !request.pagePath.empty();
    const std::string scene = writesFiles || !request.resumePath.empty()
                                  ? MGlobal::executeCommandStringResult("file -q -sn").asChar()
                                  : "";
    if (writesFiles && !writtenFilesFit(request, scene, refusal)) return Verdict::refused;
    // a second sequence must not take over the report (and follow state) of one that runs
    std::string running;
    if (request.detach && isStillRunning(request.reportPath, running)) {
        refusal = "-detach true: " + running;
        return Verdict::refused;
    }
    std::string why;
    if (!request.resumePath.empty() &&
        !readResumedReport(request.resumePath, scene, earlier, why)) {
        refusal = "-resume: " + why;
        return Verdict::refused;
    }
    return Verdict::render;
}

void carryResumed(const Request& request, RenderRecord earlier, RenderRecord& record) {
    if (request.resumePath.empty()) return;
    const int firstFrame = request.frames.empty() ? firstFrameAsked(request) : 0;
    // those beyond the frames asked stay in the report, so that a later resume keeps them
    record.carryFrom(request.resumePath, std::move(earlier), [&](int frame) {
        return request.frames.empty()
                   ? frame >= firstFrame && frame <= request.endFrame
                   : std::binary_search(request.frames.begin(), request.frames.end(), frame);
    });
}

}  // namespace kvt
