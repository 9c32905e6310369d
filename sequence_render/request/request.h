// What a KVT call asks for beyond its frame range and log: the guards, retries, progress
// lines, report, page, resume and farm, read from its flags and checked before anything is
// moved, removed or saved.
#ifndef BRELT_SEQUENCE_RENDER_REQUEST_REQUEST_H
#define BRELT_SEQUENCE_RENDER_REQUEST_REQUEST_H

#include <string>
#include <vector>

#include "host_api.h"
#include "report/render_record.h"
#include "watch/render_watch.h"

namespace kvt {

// The command's result when its sequence ends, as documented ("KTV" as it stands).
constexpr const char* kFinishedResult = "KTV Finish! \n";
// Without a log the wait for a rendered frame could never end.
constexpr const char* kNeedsLog = "needs -logPath (-log) with the render log to watch.";

// The most frames one -frames list may name (as many as a farm call may render).
constexpr long long kMostListedFrames = 4000001;

struct Request {
    int endFrame = 0;
    std::vector<int> frames;  // -frames: the frames asked, ascending; empty for a range
    std::string log;          // one log, or on a farm a pattern with "{frame}"
    Settings settings;
    RenderWatch watch;                    // the guards as the watcher applies them, in milliseconds
    double queueTimeoutMilliseconds = 0;  // on a farm: how long a task may wait to start; 0: ever
    bool progress = false;
    bool beyondTheRange = false;  // a flag other than -status, -endFrame and -logPath was given
    std::string reportPath;
    std::string pagePath;
    std::string resumePath;
    bool detach = false;  // on a farm: submit, hand the sequence to a follower, and return
    bool onFarm() const { return !settings.farm.scheduler.empty(); }
    bool stopOnFailure() const { return settings.onFailure == "stop"; }
};

// The guards of `request.settings` as the watcher applies them, for the log `request.log`.
inline void setWatch(Request& request) {
    const Settings& settings = request.settings;
    RenderWatch& watch = request.watch;
    watch.log = request.log;
    watch.errorWords = settings.errorWords;
    watch.pollMilliseconds = static_cast<unsigned int>(settings.pollInterval * 1000.0 + 0.5);
    watch.timeoutMilliseconds = settings.timeout * 1000.0;
    watch.stallMilliseconds = settings.stallTimeout * 1000.0;
}

// Reads every flag of a call that renders; false, with why (the words after "Failure Error :
// KVT "), for a call that could never finish or asks for nonsense.
bool readRequest(const MArgList& args, Request& request, std::string& refusal);

}  // namespace kvt

#endif
