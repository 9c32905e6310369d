// What a follower needs to go on with a submitted farm sequence without the host, beside the
// report (which holds the settings and every attempt so far): the submission, the arrays
// submitted, and each frame's place in them. JSON, written whole.
#ifndef BRELT_SEQUENCE_RENDER_FARM_STATE_H
#define BRELT_SEQUENCE_RENDER_FARM_STATE_H

#include <string>
#include <vector>

#include "slurm/slurm_words.h"

namespace kvt {

struct FollowedFrame {
    int frame = 0;
    std::string log;
    long long job = 0;    // the array of its current attempt
    long long index = 0;  // its task's index there
    int attempt = 1;      // the number of its current attempt
    int before = -1;      // -framesPerTask: the frame its task renders before it; -1: none
    bool lastOfTask = true;
};

struct FollowState {
    farm::Submission submission;
    long long maxArraySize = farm::kDefaultMaxArraySize;
    std::vector<long long> jobs;  // every array submitted, in order
    double startedAt = 0;         // the sequence's start, seconds since 1970
    std::string pagePath;         // -reportPage, or empty
    double queueTimeoutMilliseconds = 0;
    std::vector<FollowedFrame> frames;
};

// Beside the report REPORT: the follow state (REPORT.follow.json) and the follower's own log
// (REPORT.follower.log).
inline std::string followStatePath(const std::string& report) {
    return report + ".follow.json";
}
inline std::string followerLogPath(const std::string& report) {
    return report + ".follower.log";
}

std::string followStateJson(const FollowState& state);
// False, with why, for a text that is not such a state.
bool readFollowState(const std::string& text, FollowState& state, std::string& why);

// The follow state at `path`, read as the report is (readLimitedFile): what is not a regular
// file (a device, a FIFO, through a link or not) and a file above the report's own limit,
// which a follow state never reaches (it holds less than its sequence's report), are refused
// unread. False with why: "the follow state PATH is not a file.", "... is larger than 1 GiB;
// it is not read.", "cannot read the follow state PATH[: what is wrong]."
bool readFollowStateFile(const std::string& path, FollowState& state, std::string& why);

}  // namespace kvt

#endif
