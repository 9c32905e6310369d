// KVT on a Slurm cluster: the range submitted as one job array, each frame's log watched with
// the same guards as on this machine, the tasks' states read from the scheduler.
#ifndef BRELT_SEQUENCE_RENDER_FARM_RENDER_H
#define BRELT_SEQUENCE_RENDER_FARM_RENDER_H

#include <string>

#include "host_api.h"
#include "os_services.h"
#include "report/render_record.h"
#include "report/report_files.h"
#include "request/request.h"

namespace kvt {

// The largest job array Slurm can be configured to take (its MaxArraySize ceiling).
constexpr long long kMostFarmFrames = 4000001;

// Renders the frames from the current time to `request.endFrame` on the cluster that
// SLURM_CONF (or the machine's own Slurm set-up) names, filling `record` and updating the
// report's `files` after each frame is decided. Sets the command's result and error lines.
MStatus renderOnSlurm(const Request& request, RenderRecord& record, ReportFiles& files);

// The program that follows a detached sequence: BRELT_KVT_FOLLOW, else kvt_follow on the path.
std::string followProgram();
// Why a run of the follower program failed, for an error line.
std::string followerTrouble(const std::string& program, const frame::ProgramRun& run);
// KVT -attach REPORT: follows the detached sequence of that report in the host, a line a
// frame, to its end; Ctrl-C detaches again and leaves it running.
MStatus attachTo(const std::string& report);
// KVT -cancel REPORT: ends the detached sequence of that report and says what had completed.
MStatus cancelDetached(const std::string& report);
// KVT -query REPORT: one line on where the detached sequence stands, at once.
MStatus queryDetached(const std::string& report);

}  // namespace kvt

#endif
