// Where a detached farm sequence stands, in one line, without waiting on it: from its report,
// its follow state, one answer of the queue and what is known of its follower.
#ifndef BRELT_SEQUENCE_RENDER_FARM_SEQUENCE_STANDING_H
#define BRELT_SEQUENCE_RENDER_FARM_SEQUENCE_STANDING_H

#include <map>
#include <string>
#include <utility>

#include "farm_state.h"
#include "report/render_record.h"

namespace kvt {

enum class FollowerCondition {
    runs,
    suspended,  // stopped by a signal (SIGSTOP, Ctrl-Z): it neither follows nor ends
    gone,
};

struct QueueAnswer {
    bool read = false;
    std::string trouble;                                               // why it could not be read
    std::map<std::pair<long long, long long>, farm::TaskState> tasks;  // by (job, index)
};

// "KVT: frames 1-8 of shot.scene on Slurm (job 2): 3 completed, 1 failed, 2 running,
// 2 queued; its follower (process 20667) runs, last heard of at 2026-12-26T04:50:00Z."
// A frame the report does not decide yet counts as completed when its log says so.
std::string standingLine(const std::string& reportPath, const RenderRecord& record,
                         const FollowState& state, const QueueAnswer& queue,
                         FollowerCondition follower, double wallNow);

}  // namespace kvt

#endif
