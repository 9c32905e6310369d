#include "report_files.h"

#include <utility>

#include "host_api.h"
#include "os_services.h"
#include "report_json.h"
#include "report_page.h"

namespace kvt {
namespace {

constexpr double kFreeWriteMilliseconds = 2.0;  // a write this cheap never holds back the next
constexpr double kRunPerWrite = 10.0;           // else the sequence runs this many times its cost

void warn(const std::string& what, const std::string& path) {
    MGlobal::displayWarning(("KVT: the " + what + " " + path + " could not be written.").c_str());
}

}  // namespace

ReportFiles::ReportFiles(std::string reportPath, std::string pagePath, double pollMilliseconds)
    : reportPath_(std::move(reportPath)),
      pagePath_(std::move(pagePath)),
      pollMilliseconds_(pollMilliseconds) {}

void ReportFiles::update(const RenderRecord& record, bool urgent) {
    if (!wanted()) return;
    frame::OsServices& os = frame::os();
    const bool due =
        !written_ || urgent || pending_ || os.nowMilliseconds() - lastWriteAt_ >= pollMilliseconds_;
    if (!due) return;
    const bool affordable =
        lastWriteCost_ <= kFreeWriteMilliseconds ||
        os.spentMilliseconds() - lastWriteEnded_ >= kRunPerWrite * lastWriteCost_;
    pending_ = !affordable;
    if (affordable) write(record);
}

void ReportFiles::finish(const RenderRecord& record) {
    if (wanted()) write(record);
}

void ReportFiles::write(const RenderRecord& record) {
    frame::OsServices& os = frame::os();
    const double began = os.spentMilliseconds();
    if (!reportPath_.empty() && !os.replaceFile(reportPath_.c_str(), reportJson(record)))
        warn("report", reportPath_);
    if (!pagePath_.empty()) {
        PageSite site;
        site.pagePath = pagePath_;
        site.currentFolder = os.currentFolder();
        site.exists = [&os](const std::string& picture) {
            return os.fileStamp(picture.c_str()).exists;
        };
        for (const PageFile& page : drawReportPages(record, site))
            if (!os.replaceFile(page.path.c_str(), page.html)) {
                warn("report page", page.path);
                break;
            }
    }
    written_ = true;
    pending_ = false;
    lastWriteAt_ = os.nowMilliseconds();
    lastWriteEnded_ = os.spentMilliseconds();
    lastWriteCost_ = lastWriteEnded_ - began;
}

bool completedFramesOf(const std::string& path, const std::string& scene, std::set<int>& frames,
                       std::string& why) {
    std::string json;
    if (!frame::os().readWholeFile(path.c_str(), json)) {
        why = "cannot read the report " + path + ".";
        return false;
    }
    RenderRecord report;
    std::string error;
    if (!readReport(json, report, error)) {
        why = "cannot read the report " + path + ": " + error + ".";
        return false;
    }
    if (report.scene != scene) {
        why = path + " is the report of " +
              (report.scene.empty() ? std::string("an untitled scene") : report.scene) +
              ", not of this scene (" + (scene.empty() ? std::string("untitled") : scene) + ").";
        return false;
    }
    for (const FrameRecord& frame : report.frames)
        if (frame.completed()) frames.insert(frame.frame);
    frames.insert(report.carriedOver.begin(), report.carriedOver.end());
    return true;
}

}  // namespace kvt
