/*
 * Keeps the report file and its page up to date while a sequence renders, and reads earlier
 * reports back for the calls that follow. During the run, update and keepAlive decide whether a
 * write is due and finish skips that decision; all three end in write, which replaces the files
 * and books the time it took. The booked time feeds the budget that update checks before the next
 * write. Two clocks are in play: nowMilliseconds spaces the writes, spentMilliseconds measures
 * their cost. The reading side goes through readLimitedFile and readReport before it judges whose
 * report it has.
 */
#include "report_files.h"

#include <utility>

#include "os_services.h"
#include "paths.h"
#include "plain_number.h"
#include "report_json.h"
#include "report_page.h"

namespace kvt {
namespace {

// Both feed the test in update: ten seconds into a run the limit is 20 + 0.04 * 10000 = 420 ms,
// and once the writes have taken more than that the next one is held back.
constexpr double kAllowanceMilliseconds = 20.0;  // the writes of a short sequence all go
constexpr double kShareOfRun = 0.04;             // beyond it, a twenty-fifth of the run

// Whether `report`, read from `path`, is a detached sequence that still runs; why names -cancel.
bool stillRuns(const RenderRecord& report, const std::string& path, std::string& why) {
    if (!report.detached || report.state != "running") return false;
    why = path + " is the report of a detached sequence that still runs: KVT -cancel \"" + path +
          "\" ends it first.";
    return true;
}

// followerWriteTrouble finds these lines in a log by the words "KVT: the " and " was not written:
// ", so a new wording here must be made there too.
std::string notWritten(const std::string& what, const std::string& why) {
    return "KVT: the " + what + " was not written: " + why + ".";
}

}  // namespace

ReportFiles::ReportFiles(std::string reportPath, std::string pagePath, double pollMilliseconds,
                         Warner warn)
    : reportPath_(std::move(reportPath)),
      pagePath_(std::move(pagePath)),
      pollMilliseconds_(pollMilliseconds),
      warn_(std::move(warn)),
      startedAt_(frame::os().spentMilliseconds()) {}

void ReportFiles::keepAlive(const RenderRecord& record) {
    // Does not ask the cost budget, but write still adds its time to spent_, so a costly beat can
    // hold back a later update.
    if (wanted() && frame::os().nowMilliseconds() - lastWriteAt_ >= kFollowerBeatSeconds * 1000.0)
        write(record);
}

void ReportFiles::update(const RenderRecord& record, bool urgent) {
    if (!wanted()) return;
    frame::OsServices& os = frame::os();
    // A write held back earlier leaves pending_ set, so the next call tries again without waiting
    // for another poll interval. Urgent skips the interval too, but not the budget below.
    const bool due =
        !written_ || urgent || pending_ || os.nowMilliseconds() - lastWriteAt_ >= pollMilliseconds_;
    if (!due) return;
    // The first write passes because spent_ is still 0. The test looks at what past writes took,
    // not at what this one will take, so a long write can overshoot and later ones wait until the
    // run's share catches up.
    const bool affordable =
        spent_ <= kAllowanceMilliseconds + kShareOfRun * (os.spentMilliseconds() - startedAt_);
    pending_ = !affordable;
    if (affordable) write(record);
}

void ReportFiles::finish(const RenderRecord& record) {
    if (wanted()) write(record);
}

void ReportFiles::write(const RenderRecord& record) {
    frame::OsServices& os = frame::os();
    const double began = os.spentMilliseconds();
    // Must be set before the JSON is drawn, since a detached sequence's report carries this moment
    // as the sign that its follower still keeps it.
    record.updatedAt = os.wallClockSeconds();
    unwritten_.clear();
    std::string why;
    if (!reportPath_.empty() && !os.replaceFileInPieces(
                                    reportPath_.c_str(),
                                    [&record](const frame::OsServices::PieceWriter& write) {
                                        writeReportJson(record, write);
                                    },
                                    why))
        noteUnwritten(notWritten("report", why));
    // The page is drawn even when the report could not be written; each failure is noted on its
    // own.
    if (!pagePath_.empty()) {
        PageSite site;
        site.pagePath = pagePath_;
        site.currentFolder = os.currentFolder();
        site.exists = [&os](const std::string& picture) {
            return os.fileStamp(picture.c_str()).exists;
        };
        std::string pageWhy;
        drawReportPages(record, site, [&os, &pageWhy](const PageFile& page) {
            return os.replaceFile(page.path.c_str(), page.html, pageWhy);
        });
        if (!pageWhy.empty()) noteUnwritten(notWritten("report page", pageWhy));
    }
    // A failed write counts as well: the next try comes when it is due by the usual rules.
    written_ = true;
    pending_ = false;
    lastWriteAt_ = os.nowMilliseconds();
    spent_ += os.spentMilliseconds() - began;
}

void ReportFiles::noteUnwritten(const std::string& line) {
    warn_(line);
    unwritten_ += (unwritten_.empty() ? "" : " ") + line;
}

std::string followerWriteTrouble(const RenderRecord& record) {
    std::string log;
    if (!record.detached || record.followerLog.empty() ||
        !frame::os().readWholeFile(record.followerLog.c_str(), log))
        return "";
    // its lines: "2026-12-26T04:50:00Z Warning: KVT: the report was not written: ..."
    const std::string said = " Warning: KVT: the ";
    // Walks the log from its end, so the newest matching line decides. For two lines a and b, each
    // closed by a newline, it sees an empty line, then b, then a; `end` becomes 0 once the first
    // line is taken.
    for (std::size_t end = log.size(); end > 0;) {
        const std::size_t begin = log.rfind('\n', end - 1);
        const std::size_t from = begin == std::string::npos ? 0 : begin + 1;
        std::string line = log.substr(from, end - from);
        if (!line.empty() && line.back() == '\r') line.pop_back();  // a log with CRLF line ends
        end = begin == std::string::npos ? 0 : begin;
        const std::size_t at = line.find(said);
        // One second of slack: for a line of 04:50:00, a report updated at 04:50:02 makes it stale
        // and gives "", one updated at 04:50:01 does not. The text returned starts 4 characters
        // before the end of `said`, at its "the ".
        double moment = 0;
        if (at == std::string::npos || line.find(" was not written: ", at) == std::string::npos ||
            !isoMoment(line.substr(0, at), moment))
            continue;
        // a later update wrote it after all
        return moment + 1 < record.updatedAt ? "" : line.substr(at + said.size() - 4);
    }
    return "";
}

bool readLimitedFile(const std::string& path, const std::string& what, std::string& text,
                     std::string& why) {
    frame::OsServices& os = frame::os();
    const frame::FileStamp stamp = os.fileStamp(path.c_str());
    if (stamp.notAFile) {
        why = what + " " + path + " is not a file.";
        return false;
    }
    if (stamp.size > kMostReportBytes) {
        why = what + " " + path + " is larger than 1 GiB; it is not read.";
        return false;
    }
    if (!os.readWholeFile(path.c_str(), text)) {
        why = "cannot read " + what + " " + path + ".";
        return false;
    }
    return true;
}

bool readReportFile(const std::string& path, RenderRecord& record, std::string& why) {
    std::string json;
    if (!readLimitedFile(path, "the report", json, why)) return false;
    std::string error;
    if (!readReport(json, record, error)) {
        why = "cannot read the report " + path + ": " + error + ".";
        return false;
    }
    return true;
}

bool isStillRunning(const std::string& path, std::string& why) {
    RenderRecord report;
    std::string unread;
    // A missing or unreadable report ends this chain as false, its reason dropped in `unread`; why
    // is set only when the sequence still runs.
    return frame::os().fileStamp(path.c_str()).exists && readReportFile(path, report, unread) &&
           stillRuns(report, path, why);
}

bool readResumedReport(const std::string& path, const std::string& scene, RenderRecord& report,
                       std::string& why) {
    frame::OsServices& os = frame::os();
    // `report` is filled before the checks below, so after false it may hold another scene's data.
    if (!readReportFile(path, report, why)) return false;
    // its tasks may still render what this call would render again
    if (stillRuns(report, path, why)) return false;
    // the same file, wherever each call was started from
    const std::string folder = os.currentFolder();
    // An empty name is an untitled scene and stays empty, so it matches a report of an untitled
    // scene.
    const std::string here = scene.empty() ? "" : absolutePath(scene, folder);
    const std::string there = !report.sceneFile.empty() ? report.sceneFile
                              : report.scene.empty()    ? ""
                                                        : absolutePath(report.scene, folder);
    if (there != here) {
        // For equal names with different paths, such as shot.scn begun from two folders, the bare
        // names would look the same in the message, so the full paths are shown.
        const bool sameName = report.scene == scene;
        why = path + " is the report of " +
              (report.scene.empty() ? std::string("an untitled scene")
               : sameName           ? there
                                    : report.scene) +
              ", not of this scene (" +
              (scene.empty() ? std::string("untitled")
               : sameName    ? here
                             : scene) +
              ").";
        return false;
    }
    return true;
}

}  // namespace kvt
