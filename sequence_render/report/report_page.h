// KVT's report as self-contained HTML pages: the settings and totals, a chart of the time per
// frame, and a row per frame with its log lines and picture. Drawn from the report and nothing
// else (and whether each frame's picture exists), by the plug-in while it renders and by the
// kvt_report_page program afterwards. A long sequence's page stays small: beyond a thousand
// frames it folds the completed runs and links pages that hold every frame's row.
#ifndef BRELT_SEQUENCE_RENDER_REPORT_PAGE_H
#define BRELT_SEQUENCE_RENDER_REPORT_PAGE_H

#include <functional>
#include <string>

#include "render_record.h"

namespace kvt {

struct PageSite {
    std::string pagePath;       // where the page goes, as given
    std::string currentFolder;  // absolute, to place relative paths
    // Whether a picture exists (given its absolute path).
    std::function<bool(const std::string& path)> exists;
    // When the page is drawn, by the wall clock, to tell a follower that stopped updating a
    // detached sequence's report; 0 (the writer of the report itself) does not judge.
    double wallNow = 0.0;
};

struct PageFile {
    std::string path;
    std::string html;
};

// The picture a renderer writes of a frame: the scene file's path, ".", the frame, ".png".
std::string picturePath(const std::string& scene, int frame);

// Draws the page at `site.pagePath` first, then the pages of every frame's row, if it has
// them, handing each to `take` as it is drawn (so that only one is held at a time); stops,
// returning false, at the first that `take` refuses.
bool drawReportPages(const RenderRecord& report, const PageSite& site,
                     const std::function<bool(const PageFile&)>& take);
// The first of them alone.
std::string drawReportPage(const RenderRecord& report, const PageSite& site);

// Text for HTML, with & < > " ' escaped.
std::string escapeHtml(const std::string& text);
// A link from the page to a file: relative when the file lies in the page's folder or below
// it, else a file: URL; each path byte outside A-Z a-z 0-9 - . _ ~ / percent-escaped.
std::string linkTo(const std::string& file, const PageSite& site);

}  // namespace kvt

#endif
