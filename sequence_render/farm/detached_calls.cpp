// KVT -attach and -cancel: a detached farm sequence, followed again in the host from its
// report, or ended through its follower program.
#include <set>

#include "farm_render.h"
#include "farm_task.h"
#include "os_services.h"
#include "plain_number.h"
#include "report_json.h"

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
        MGlobal::displayInfo(("KVT: attached to " + record.framesAskedText() + " of " +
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
        const frame::FileStamp stamp = os.fileStamp(path.c_str());
        if (stamp != seen) {  // read again only what the follower wrote again
            seen = stamp;
            RenderRecord now;
            if (!readDetached(path, now, why)) continue;  // replaced as it was read: next poll
            record = std::move(now);
            for (const FrameRecord& frame : record.frames) {
                record.noteDecided(frame);
                // a sequence that has ended has no time left to tell of
                if (told.insert(frame.frame).second)
                    MGlobal::displayInfo(
                        record.frameLine(frame, 0.0, record.endSeconds, record.state != "running")
                            .c_str());
            }
        }
        if (followerStopped(record, os.wallClockSeconds())) {
            computation.endComputation();
            return refuse("-attach: the follower of " + path +
                          " stopped: it last updated the report at " + isoTime(record.updatedAt) +
                          ", and nothing watches the sequence (KVT -cancel " + quoted +
                          " ends what it left on the farm).");
        }
    }
    computation.endComputation();
    if (record.state == "cancelled" || record.state == "interrupted")
        return refuse("-attach: the sequence was " + record.state + ".");
    MGlobal::displayInfo(record.summaryLine().c_str());
    MPxCommand::setResult(kFinishedResult);
    if (!record.failed().empty() || record.state != "finished") {
        MPxCommand::displayError(record.failuresLine().c_str());
        return MStatus::kFailure;
    }
    return MStatus::kSuccess;
}

MStatus cancelDetached(const std::string& path) {
    RenderRecord record;
    std::string why;
    if (!readDetached(path, record, why)) return refuse("-cancel: " + why);
    const std::string program = followProgram();
    // the follower is given its minute to end, then each Slurm call its own limit
    constexpr unsigned int kCancelMilliseconds = 180000;
    const frame::ProgramRun run =
        frame::os().runProgramWithin({program, "--cancel", path}, "", kCancelMilliseconds);
    if (!run.started || run.exitCode != 0)
        return refuse("-cancel: " + followerTrouble(program, run) + ".");
    const std::string said = farm::complaint(run.output);
    MGlobal::displayInfo(said.c_str());
    MPxCommand::setResult(said.c_str());
    return MStatus::kSuccess;
}

}  // namespace kvt
