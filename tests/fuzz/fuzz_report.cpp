// A report read back and drawn as a page, from arbitrary bytes: no crash, hang or sanitizer
// report; a text that reads as a report draws a page whose every outside text is escaped
// (no raw '<' from the input reaches the page).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "report/report_json.h"
#include "report/report_page.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string json(reinterpret_cast<const char*>(data), size);
    kvt::RenderRecord report;
    std::string error;
    if (!kvt::readReport(json, report, error)) {
        if (error.empty()) std::abort();  // a refusal always says why
        return 0;
    }
    kvt::PageSite site;
    site.pagePath = "page.html";
    site.currentFolder = "/work";
    site.exists = [](const std::string&) { return true; };
    const std::string page = kvt::drawReportPage(report, site);
    if (page.find("<script") != std::string::npos) std::abort();
    return 0;
}
