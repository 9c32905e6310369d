// KVT on a Slurm cluster: the range submitted as one job array, each frame's log watched with
// the same guards as on this machine, the tasks' states read from the scheduler.
#ifndef BRELT_SEQUENCE_RENDER_FARM_RENDER_H
#define BRELT_SEQUENCE_RENDER_FARM_RENDER_H

#include <functional>
#include <string>
#include <vector>

#include "host_api.h"
#include "render_record.h"
#include "render_watch.h"

namespace kvt {

// The largest job array Slurm can be configured to take (its MaxArraySize ceiling).
constexpr long long kMostFarmFrames = 4000001;

struct FarmRequest {
    RenderWatch guards;      // the error words, the poll and the time limits; `log` unused
    std::string logPattern;  // one log per frame, "{frame}" standing for its number
    int endFrame = 0;
    int retries = 0;
    bool stopOnFailure = true;
    bool progress = false;
    FarmSettings farm;
    std::vector<int> carriedOver;  // frames a resumed call does not render again, ascending
};

// Renders the frames from the current time to `request.endFrame` on the cluster that
// SLURM_CONF (or the machine's own Slurm set-up) names, filling `record` and calling
// `writeReport` after each frame is decided. Sets the command's result and error lines.
MStatus renderOnSlurm(const FarmRequest& request, RenderRecord& record,
                      const std::function<void()>& writeReport);

}  // namespace kvt

#endif
