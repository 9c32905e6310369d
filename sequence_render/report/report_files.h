// The report's files as KVT writes them while it renders, and the frames an earlier report
// shows completed.
#ifndef BRELT_SEQUENCE_RENDER_REPORT_FILES_H
#define BRELT_SEQUENCE_RENDER_REPORT_FILES_H

#include <functional>
#include <string>

#include "render_record.h"

namespace kvt {

// The JSON report and its page, drawn from the sequence held in memory. Each write is whole
// (written beside, then renamed), and their cost stays the same per attempt at any length:
// a write comes at most once a poll interval of the sequence, and sooner only for what a
// reader must see at once; and all writes but the last take at most a small allowance and a
// twenty-fifth of the time the sequence has run (a dry run's frames come faster than a long
// report can be written after each).
class ReportFiles {
  public:
    // `warn` tells of a file that could not be written (in the host, a warning line).
    using Warner = std::function<void(const std::string& line)>;
    ReportFiles(std::string reportPath, std::string pagePath, double pollMilliseconds, Warner warn);

    bool wanted() const { return !reportPath_.empty() || !pagePath_.empty(); }
    // After the start and after each attempt; `urgent` for an attempt that failed.
    void update(const RenderRecord& record, bool urgent);
    // The sequence has ended (finished, stopped or interrupted): written whatever the cost.
    void finish(const RenderRecord& record);
    // Why the latest write of a file left it unwritten (the warning's words), or "" when every
    // file was written: after finish, what the call's end reports.
    const std::string& unwritten() const { return unwritten_; }
    // A detached sequence's files, rewritten when kFollowerBeatSeconds have passed without a
    // write, so that their time shows the follower still keeps them.
    void keepAlive(const RenderRecord& record);

  private:
    void write(const RenderRecord& record);
    void noteUnwritten(const std::string& line);  // warned of, and kept for the call's end

    std::string reportPath_;
    std::string pagePath_;
    double pollMilliseconds_;
    Warner warn_;
    bool written_ = false;
    bool pending_ = false;      // a write was due and held back by its cost
    double lastWriteAt_ = 0.0;  // on the sequence's clock
    double startedAt_;          // on the machine's own clock, as the two below
    double spent_ = 0.0;        // by every write so far
    std::string unwritten_;
};

// The largest report a resumed call reads.
constexpr unsigned long long kMostReportBytes = 1ull << 30;

// The text of the file at `path`, named `what` in why ("the report"), read only when it is a
// regular file (a pipe would wait for a writer, a device would never end) of at most
// kMostReportBytes. False with why: "WHAT PATH is not a file.", "WHAT PATH is larger than 1
// GiB; it is not read.", "cannot read WHAT PATH."
bool readLimitedFile(const std::string& path, const std::string& what, std::string& text,
                     std::string& why);

// Reads the report at `path`; false, with why ("the report PATH is not a file.", "... is
// larger than 1 GiB; it is not read.", "cannot read the report PATH: ..."), for one that is not
// a regular file, is too large, cannot be read or is not a report.
bool readReportFile(const std::string& path, RenderRecord& record, std::string& why);

// Whether the report at `path` is that of a detached sequence that still runs (its tasks may
// render, its follower keeps the file), with why naming -cancel; false for a report that is
// not there or cannot be read.
bool isStillRunning(const std::string& path, std::string& why);

// What a detached sequence's follower last said in its log of a report or page it could not
// write, when it said so after the report's last update ("the report was not written: cannot
// write shot.json: File too large."); empty when nothing was left unwritten since.
std::string followerWriteTrouble(const RenderRecord& record);

// The report at `path` for a call that resumes it; false, with why, when it is not a file, is
// too large or cannot be read, is the report of a scene other than `scene` (compared as
// absolute paths, from the current folder), or of a detached sequence that still runs.
bool readResumedReport(const std::string& path, const std::string& scene, RenderRecord& report,
                       std::string& why);

}  // namespace kvt

#endif
