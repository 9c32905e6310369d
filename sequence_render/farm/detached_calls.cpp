// KVT -attach, -cancel and -query: a detached farm sequence, followed again in the host from
// its report, ended through its follower program, or told of in one line by it.
#include <set>

#include "farm_render.h"
#include "os_services.h"
#include "report/plain_number.h"
#include "report/report_files.h"
#include "report/report_json.h"
#include "report/wording.h"
#include "slurm/slurm_words.h"

namespace kvt {
namespace {

MStatus refuse(const std::string& why) {
    MPxCommand::displayError(("Failure Error : KVT " + why).c_str());
    return MStatus::kFailure;
}

// The detached sequence's report as it stands; false, with why.
bool readDetached(const std::string& path, RenderRecord& record, std::string& why) {
    if (!readReportFile(path, record, why)) return false;
    if (!record.detached) {
        why = path + " is not the report of a detached sequence (KVT -detach true).";
        return false;
    }
    return true;
}

// Reads the report again when the follower has written it again, and tells of each frame
// decided since, once.
void catchUp(const std::string& path, frame::FileStamp& seen, RenderRecord& record,
             std::set<int>& told) {
    const frame::FileStamp stamp = frame::os().fileStamp(path.c_str());
    if (stamp == seen) return;
    seen = stamp;
    RenderRecord now;
    std::string why;
    if (!readDetached(path, now, why)) return;  // replaced as it was read: next poll
    record = std::move(now);
    for (const FrameRecord& frame : record.frames) {
        record.noteDecided(frame);
        // a sequence that has ended has no time left to tell of
        if (told.insert(frame.frame).second)
            MGlobal::displayInfo(
                frameLine(record, frame, 0.0, record.endSeconds, record.state != "running")
                    .c_str());
    }
}

// The end of an attached sequence as the host tells it: its summary and failures.
MStatus attachedEnd(const RenderRecord& record) {
    if (record.state == "cancelled" || record.state == "interrupted")
        return refuse("-attach: the sequence was " + record.state + ".");
    MGlobal::displayInfo(summaryLine(record).c_str());
    MPxCommand::setResult(kFinishedResult);
    if (!record.failed().empty() || record.state != "finished") {
        MPxCommand::displayError(failuresLine(record).c_str());
        return MStatus::kFailure;
    }
    return MStatus::kSuccess;
}

}  // namespace

MStatus attachTo(const std::string& path) {
    RenderRecord record;
    std::string why;
    if (!readDetached(path, record, why)) return refuse("-attach: " + why);
    frame::OsServices& os = frame::os();
    const unsigned int poll =
        static_cast<unsigned int>(record.settings.pollInterval * 1000.0 + 0.5);
    std::set<int> told;  // the frames whose line was given
    for (const FrameRecord& frame : record.frames) told.insert(frame.frame);
    if (record.state == "running")
        MGlobal::displayInfo(("KVT: attached to " + framesAskedText(record) + " of " +
                              record.scene + " (" + std::to_string(told.size()) +
                              " decided so far); Ctrl-C detaches again, the sequence goes on.")
                                 .c_str());
    MComputation computation;
    computation.beginComputation();
    frame::FileStamp seen = os.fileStamp(path.c_str());
    const std::string quoted = "\"" + path + "\"";
    while (record.state == "running") {
        if (os.sleepUnlessInterrupted(poll, computationInterrupted, &computation)) {
            computation.endComputation();
            return refuse(
                "-attach: detached again at Ctrl-C; the sequence goes on on the farm "
                "(KVT -attach " +
                quoted + " follows it again, KVT -cancel " + quoted + " ends it).");
        }
        catchUp(path, seen, record, told);
        if (followerStopped(record, os.wallClockSeconds())) {
            computation.endComputation();
            const std::string trouble = followerWriteTrouble(record);
            return refuse("-attach: the follower of " + path +
                          " stopped: it last updated the report at " + isoTime(record.updatedAt) +
                          ", and nothing watches the sequence (KVT -cancel " + quoted +
                          " ends what it left on the farm)." +
                          (trouble.empty() ? "" : " Its log says: " + trouble));
        }
    }
    computation.endComputation();
    return attachedEnd(record);
}

// Runs `kvt_follow MODE REPORT` within `limit`, and shows what it says as the call's lines
// and result.
MStatus askFollowProgram(const char* flag, const char* mode, const std::string& path,
                         unsigned int limitMilliseconds) {
    RenderRecord record;
    std::string why;
    if (!readDetached(path, record, why)) return refuse(std::string(flag) + ": " + why);
    const std::string program = followProgram();
    const frame::ProgramRun run =
        frame::os().runProgramWithin({program, mode, path}, "", limitMilliseconds);
    if (!run.started || run.exitCode != 0)
        return refuse(std::string(flag) + ": " + followerTrouble(program, run) + ".");
    // a line each, the last (what it came to) also the result
    std::string last;
    for (std::string line : farm::splitAt(run.output, '\n')) {
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
        if (line.empty()) continue;
        MGlobal::displayInfo(line.c_str());
        last = line;
    }
    MPxCommand::setResult(last.c_str());
    return MStatus::kSuccess;
}

MStatus cancelDetached(const std::string& path) {
    // the follower is given its minute to end, then each Slurm call its own limit
    constexpr unsigned int kCancelMilliseconds = 180000;
    return askFollowProgram("-cancel", "--cancel", path, kCancelMilliseconds);
}

MStatus queryDetached(const std::string& path) {
    // one call of squeue, within its own limit
    constexpr unsigned int kQueryMilliseconds = farm::kSlurmCallMilliseconds + 10000;
    return askFollowProgram("-query", "--query", path, kQueryMilliseconds);
}

}  // namespace kvt
