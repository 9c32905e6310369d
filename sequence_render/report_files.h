// The report's files as KVT itself uses them: the page drawn from the report it writes, and
// the frames an earlier report shows completed.
#ifndef BRELT_SEQUENCE_RENDER_REPORT_FILES_H
#define BRELT_SEQUENCE_RENDER_REPORT_FILES_H

#include <set>
#include <string>

namespace kvt {

// Draws the page from the report's JSON (the page knows nothing else) and writes it whole.
bool writeReportPage(const std::string& reportJson, const std::string& pagePath);

// The frames the report at `path` shows completed, those it carried over itself included;
// false, with why, when it cannot be read or is the report of a scene other than `scene`.
bool completedFramesOf(const std::string& path, const std::string& scene, std::set<int>& frames,
                       std::string& why);

}  // namespace kvt

#endif
