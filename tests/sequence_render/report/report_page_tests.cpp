// The report drawn as a page, without a host or a browser: the escaping of outside text, links
// to pictures, the page's refresh, a stopped follower, and a long sequence's page.
#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>

#include <nlohmann/json.hpp>

#include "report/plain_number.h"
#include "report/render_record.h"
#include "report/report_json.h"
#include "report/report_page.h"
#include "written_report.h"

namespace {

kvt::PageSite site(const std::string& page) {
    kvt::PageSite where;
    where.pagePath = page;
    where.currentFolder = "/work/shots";
    where.exists = [](const std::string& path) { return path.find(".1.png") != std::string::npos; };
    return where;
}

TEST(ReportPage, OutsideTextIsEscapedAndPicturesAreLinkedBesideOrBelowThePage) {
    kvt::RenderRecord report;
    std::string error;
    ASSERT_TRUE(kvt::readReport(
        writtenReport("finished", "<b>shot</b> & 'co'.scene", "LINE2: <script>alert(1)</script>"),
        report, error));
    const std::string page = kvt::drawReportPage(report, site("report.html"));
    EXPECT_EQ(page.find("<b>shot"), std::string::npos);
    EXPECT_EQ(page.find("<script"), std::string::npos);
    EXPECT_NE(page.find("&lt;b&gt;shot&lt;/b&gt; &amp; &#39;co&#39;.scene"), std::string::npos);
    EXPECT_NE(page.find("&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);
    EXPECT_EQ(page.find("http-equiv=\"refresh\""), std::string::npos);  // the final page
    // frame 1 has its picture, as a relative link escaped as a URL; the others say so
    EXPECT_NE(page.find("href=\"%3Cb%3Eshot%3C/b%3E%20%26%20%27co%27.scene.1.png\""),
              std::string::npos);
    EXPECT_NE(page.find("<td class=\"picture\">no picture</td>"), std::string::npos);

    const std::pair<std::string, std::string> links[] = {
        {"pictures/a b.png", "pictures/a%20b.png"},
        {"/work/shots/x.png", "x.png"},
        {"../other/x.png", "file:///work/other/x.png"},
        {"/work/shots/./sub/../y#1.png", "y%231.png"},
        {"C:\\shots\\x.png", "file:///C:/shots/x.png"},
    };
    for (const auto& [file, link] : links)
        EXPECT_EQ(kvt::linkTo(file, site("/work/shots/report.html")), link) << file;
}

TEST(ReportPage, ARunningSequencesPageRefreshesItself) {
    kvt::RenderRecord report;
    std::string error;
    ASSERT_TRUE(kvt::readReport(writtenReport("running", "shot.scene", "x"), report, error));
    const std::string page = kvt::drawReportPage(report, site("report.html"));
    EXPECT_NE(page.find("<meta http-equiv=\"refresh\" content=\"5\">"), std::string::npos);
    EXPECT_NE(page.find("this page refreshes every 5 seconds"), std::string::npos);
}

// A detached sequence's report names its follower and when it last wrote; a page drawn later
// than a minute after that shows a follower that stopped.
TEST(ReportPage, AFollowerThatStoppedUpdatingShowsAsStopped) {
    kvt::RenderRecord written;
    std::string error;
    ASSERT_TRUE(kvt::readReport(writtenReport("running", "shot.scene", "x"), written, error));
    written.detached = true;
    written.followerPid = 4321;
    written.followerLog = "r.json.follower.log";
    written.updatedAt = 1800000100.0;
    kvt::RenderRecord report;
    ASSERT_TRUE(kvt::readReport(kvt::reportJson(written), report, error)) << error;
    EXPECT_TRUE(report.detached);
    EXPECT_EQ(report.followerPid, 4321);
    EXPECT_EQ(report.followerLog, "r.json.follower.log");
    EXPECT_EQ(report.updatedAt, 1800000100.0);

    kvt::PageSite later = site("report.html");
    const std::pair<double, const char*> drawnAt[] = {
        {0.0, "followed without the host"},  // by the follower itself
        {1800000130.0, "followed without the host"},
        {1800000161.0,
         "The follower stopped: it last updated this report at "
         "2027-01-15T08:01:40Z, and nothing watches the sequence since. KVT -cancel with this "
         "report ends what it left on the farm; then KVT -resume with this report renders the "
         "frames not completed."},  // what works once the follower is gone: not -attach
    };
    for (const auto& [wallNow, shown] : drawnAt) {
        later.wallNow = wallNow;
        const std::string page = kvt::drawReportPage(report, later);
        EXPECT_NE(page.find(shown), std::string::npos) << wallNow;
        EXPECT_NE(page.find("process 4321"), std::string::npos);
    }
    // a follower that polls every two minutes writes as often, and is judged by that
    report.settings.pollInterval = 120;
    later.wallNow = 1800000161.0;
    EXPECT_NE(kvt::drawReportPage(report, later).find("every 120 seconds or sooner"),
              std::string::npos);
    later.wallNow = 1800000461.0;
    EXPECT_NE(kvt::drawReportPage(report, later).find("The follower stopped"), std::string::npos);
    report.state = "cancelled";
    later.wallNow = 1800009999.0;
    EXPECT_NE(kvt::drawReportPage(report, later).find(">Cancelled"), std::string::npos);
}

// A long sequence: frames 1-5000, frame 77 retried, 1234 failed, 10-19 carried over.
kvt::RenderRecord longRecord() {
    kvt::RenderRecord record(kvt::Settings(), 1800000000.0);
    record.scene = "shot.scene";
    record.log = "render.log";
    record.firstFrame = 1;
    record.lastFrame = 5000;
    record.state = "finished";
    record.resumedFrom = "old.json";
    for (int frame = 10; frame <= 19; ++frame) {
        kvt::FrameRecord carried;  // as an older report names them: by number only
        carried.frame = frame;
        carried.carried = true;
        record.carriedOver.push_back(carried);
    }
    for (int frame = 1; frame <= 5000; ++frame) {
        if (frame >= 10 && frame <= 19) continue;
        kvt::FrameRecord tried;
        tried.frame = frame;
        for (int attempt = 1; attempt <= (frame == 77 ? 2 : 1); ++attempt) {
            kvt::Attempt one;
            one.number = attempt;
            one.startSeconds = frame * 10.0;
            one.endSeconds = frame * 10.0 + 4.25;
            one.outcome = frame == 1234 || (frame == 77 && attempt == 1) ? kvt::Outcome::stalled
                                                                         : kvt::Outcome::completed;
            tried.attempts.push_back(one);
        }
        record.frames.push_back(tried);
    }
    record.endSeconds = 50004.25;
    return record;
}

// Beyond a thousand frames the page folds the completed runs, keeps every unusual frame and
// the last ones rendered, sums the chart up in blocks, and links pages that hold every row.
TEST(ReportPage, ALongSequencesPageStaysSmallAndLinksEveryRow) {
    const kvt::RenderRecord record = longRecord();
    std::vector<kvt::PageFile> pages;
    ASSERT_TRUE(kvt::drawReportPages(record, site("/work/shots/report.html"),
                                     [&](const kvt::PageFile& page) {
                                         pages.push_back(page);
                                         return true;
                                     }));
    ASSERT_EQ(pages.size(), 6u);
    const std::string& page = pages[0].html;
    EXPECT_LT(page.size(), 200000u);
    EXPECT_NE(page.find("<td colspan=\"7\">frames 1-76 completed (10 of them carried over)</td>"),
              std::string::npos);
    for (const char* row : {"data-frame=\"77\"", "data-frame=\"1234\"", "data-frame=\"4981\"",
                            "data-frame=\"5000\"", "frames 1235-4980 completed"})
        EXPECT_NE(page.find(row), std::string::npos) << row;
    EXPECT_EQ(page.find("data-frame=\"78\""), std::string::npos);
    EXPECT_NE(page.find("data-frames=\"1231-1240\""), std::string::npos);  // 10 frames a bar
    EXPECT_NE(page.find("<a href=\"report-frames-5.html\">4001-5000</a>"), std::string::npos);
    EXPECT_EQ(pages[5].path, "/work/shots/report-frames-5.html");
    std::size_t rows = 0;
    for (std::size_t i = 1; i < pages.size(); ++i)
        for (std::size_t at = 0; (at = pages[i].html.find("<tr class=", at)) != std::string::npos;
             ++at)
            ++rows;
    EXPECT_EQ(rows, 5000u);
}

// The page drawn from the sequence in memory is the page drawn from its report read back.
TEST(ReportPage, TheRecordInMemoryAndItsReportDrawTheSamePage) {
    const kvt::RenderRecord record = longRecord();
    kvt::RenderRecord readBack;
    std::string error;
    ASSERT_TRUE(kvt::readReport(kvt::reportJson(record), readBack, error)) << error;
    const std::string fromFile = kvt::drawReportPage(readBack, site("report.html"));
    const std::string fromMemory = kvt::drawReportPage(record, site("report.html"));
    const auto differ = std::mismatch(fromFile.begin(), fromFile.end(), fromMemory.begin());
    EXPECT_EQ(fromFile, fromMemory)
        << "first difference: " << fromFile.substr(differ.first - fromFile.begin(), 80);
    EXPECT_EQ(kvt::reportJson(readBack), kvt::reportJson(record));
}
}  // namespace
