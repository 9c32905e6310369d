// kvt_report_page REPORT.json -o PAGE.html: draws the page of a saved KVT report, as KVT
// draws it while it renders, for a pipeline that draws it afterwards or for a farm run it
// did not watch. A report that cannot be read writes no page, and exits 1.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <system_error>

#include "report_page.h"
#include "report_reader.h"

namespace {

const char* const kUsage = "usage: kvt_report_page REPORT.json -o PAGE.html\n";

// Writes the whole page beside its place, then renames it there: a reader never sees half.
bool writeWhole(const std::string& path, const std::string& content, std::string& error) {
    const std::string partial = path + ".writing";
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        out << content;
        out.close();
        if (!out) {
            error = "cannot write " + partial;
            std::remove(partial.c_str());
            return false;
        }
    }
    std::error_code failed;
    std::filesystem::rename(partial, path, failed);
    if (failed) {
        error = "cannot replace " + path + ": " + failed.message();
        std::remove(partial.c_str());
        return false;
    }
    return true;
}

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
    std::ifstream file(reportPath, std::ios::binary);
    if (!file) {
        std::cerr << "kvt_report_page: " << reportPath << ": cannot read the report\n";
        return 1;
    }
    std::stringstream json;
    json << file.rdbuf();
    kvt::Report report;
    std::string error;
    if (!kvt::readReport(json.str(), report, error)) {
        std::cerr << "kvt_report_page: " << reportPath << ": " << error << "\n";
        return 1;
    }
    std::error_code ignored;
    kvt::PageSite site;
    site.pagePath = pagePath;
    site.currentFolder = std::filesystem::current_path(ignored).generic_string();
    site.exists = [](const std::string& path) {
        std::error_code missing;
        return std::filesystem::is_regular_file(path, missing);
    };
    if (!writeWhole(pagePath, kvt::drawReportPage(report, site), error)) {
        std::cerr << "kvt_report_page: " << error << "\n";
        return 1;
    }
    return 0;
}
