/*
 * Turns a report's JSON into an HTML page on disk, and gathers the frames that an earlier report
 * shows as done. Both functions parse with readReport and return false when it refuses the text.
 * Files are read, checked and written through frame::os().
 */
#include "report_files.h"

#include "os_services.h"
#include "report_page.h"
#include "report_reader.h"

namespace kvt {

bool writeReportPage(const std::string& reportJson, const std::string& pagePath) {
    Report report;
    std::string error;
    if (!readReport(reportJson, report, error)) return false;
    frame::OsServices& os = frame::os();
    PageSite site;
    site.pagePath = pagePath;
    site.currentFolder = os.currentFolder();
    // Holds `os` by reference, which is enough because the page is drawn before this function
    // returns.
    site.exists = [&os](const std::string& picture) {
        return os.fileStamp(picture.c_str()).exists;
    };
    return os.replaceFile(pagePath.c_str(), drawReportPage(report, site));
}

bool completedFramesOf(const std::string& path, const std::string& scene, std::set<int>& frames,
                       std::string& why) {
    std::string json;
    if (!frame::os().readWholeFile(path.c_str(), json)) {
        why = "cannot read the report " + path + ".";
        return false;
    }
    Report report;
    std::string error;
    if (!readReport(json, report, error)) {
        why = "cannot read the report " + path + ": " + error + ".";
        return false;
    }
    // The names are compared as text, so two spellings of one path count as different scenes.
    if (report.scene != scene) {
        why = path + " is the report of " +
              (report.scene.empty() ? std::string("an untitled scene") : report.scene) +
              ", not of this scene (" + (scene.empty() ? std::string("untitled") : scene) + ").";
        return false;
    }
    // Adds to what `frames` already holds; a false return leaves it untouched.
    for (const ReportFrame& frame : report.frames)
        if (frame.completed()) frames.insert(frame.frame);
    frames.insert(report.carriedOver.begin(), report.carriedOver.end());
    return true;
}

}  // namespace kvt
