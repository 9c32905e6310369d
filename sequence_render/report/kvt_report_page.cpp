// kvt_report_page REPORT.json -o PAGE.html: draws the page of a saved KVT report, as KVT
// draws it while it renders, for a pipeline that draws it afterwards or for a farm run it
// did not watch. A report that cannot be read writes no page, and exits 1.
#include <iostream>
#include <string>

#include "os_services.h"
#include "report_json.h"
#include "report_page.h"

namespace {

const char* const kUsage = "usage: kvt_report_page REPORT.json -o PAGE.html\n";

}  // namespace

int main(int argc, char** argv) {
    std::string reportPath, pagePath;
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if ((word == "-o" || word == "--output") && i + 1 < argc) {
            pagePath = argv[++i];
        } else if (word == "-h" || word == "--help") {
            std::cout << kUsage;
            return 0;
        } else if (reportPath.empty() && !word.empty() && word[0] != '-') {
            reportPath = word;
        } else {
            std::cerr << "kvt_report_page: unexpected " << word << "\n" << kUsage;
            return 2;
        }
    }
    if (reportPath.empty() || pagePath.empty()) {
        std::cerr << kUsage;
        return 2;
    }
    frame::OsServices& os = frame::os();
    kvt::RenderRecord report;
    std::string error;
    {
        std::string json;
        if (!os.readWholeFile(reportPath.c_str(), json)) {
            std::cerr << "kvt_report_page: " << reportPath << ": cannot read the report\n";
            return 1;
        }
        if (!kvt::readReport(json, report, error)) {
            std::cerr << "kvt_report_page: " << reportPath << ": " << error << "\n";
            return 1;
        }
    }
    kvt::PageSite site;
    site.pagePath = pagePath;
    site.currentFolder = os.currentFolder();
    site.exists = [&os](const std::string& path) { return os.fileStamp(path.c_str()).exists; };
    site.wallNow = os.wallClockSeconds();  // drawn later: a follower that stopped shows as such
    const bool written = kvt::drawReportPages(report, site, [&os](const kvt::PageFile& page) {
        std::string why;
        if (os.replaceFile(page.path.c_str(), page.html, why)) return true;
        std::cerr << "kvt_report_page: " << why << "\n";
        return false;
    });
    return written ? 0 : 1;
}
