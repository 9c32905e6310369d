// How KVT tells of a sequence: durations, frame runs, the frames asked, the progress and
// closing lines and the page's state headings, all drawn from the record (render_record.h),
// which holds data alone.
#ifndef BRELT_SEQUENCE_RENDER_REPORT_WORDING_H
#define BRELT_SEQUENCE_RENDER_REPORT_WORDING_H

#include <string>
#include <vector>

#include "render_record.h"

namespace kvt {

// "41.2 s", "4 min 48 s", "2 h 5 min"
std::string formatDuration(double seconds);
// "1-3, 5, 9-12"
std::string runsText(const std::vector<FrameRun>& runs);

// "frames 10-19", or with -frames "25 listed frames from 1 to 40".
std::string framesAskedText(const RenderRecord& record);

// "KVT: frame 12 completed in 41.2 s, 3 of 10 done, about 4 min 48 s left". On this
// machine the time left counts `pauseSeconds` before each later frame; on a farm
// "KVT: frame 12 completed in 41.2 s (job 57_11), ...", the time left judged from the
// `elapsedSeconds` the sequence has run, since its frames render side by side. A
// sequence that `stops` after this frame shows no time left.
std::string frameLine(const RenderRecord& record, const FrameRecord& frame, double pauseSeconds,
                      double elapsedSeconds, bool stops);
// "KVT: frame 12 timed out after 30.0 s; attempt 2 of 3", before a further attempt; a
// farm task's end adds the scheduler's reason: "... after 0.4 s (FAILED, ...); ...".
std::string retryLine(const FrameRecord& frame, long long attempts);
// "KVT: 9 frames completed, 1 failed, in 6 min 52 s, 41.2 s a frame on average.", with
// "; not rendered: 11-20" before the full stop when a failure stopped the sequence.
std::string summaryLine(const RenderRecord& record);
// "KVT: 2 frames failed: 7 (stalled), 9 (error in log: Fatal: out of memory)."; a farm
// task's end is told by the scheduler's reason:
// "3 (task ended: FAILED, NonZeroExitCode, exit code 1)"; a stopped sequence adds
// " Not rendered: 10-20."
std::string failuresLine(const RenderRecord& record);
// "; 600 frames carried over from old.json, 400 to render" for a resumed call; else "".
std::string resumeNote(const RenderRecord& record);

// The page's heading for a sequence that ended: "Finished", "Stopped", "Interrupted",
// "Cancelled"; a state KVT does not write, as it stands.
std::string stateHeading(const std::string& state);

}  // namespace kvt

#endif
