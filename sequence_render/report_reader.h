// A KVT report read back from its JSON: what the page is drawn from, and what a resumed call
// carries over. Every field is checked for its presence and its kind.
#ifndef BRELT_SEQUENCE_RENDER_REPORT_READER_H
#define BRELT_SEQUENCE_RENDER_REPORT_READER_H

#include <string>
#include <vector>

namespace kvt {

struct ReportAttempt {
    int number = 1;
    double startSeconds = 0.0;
    double endSeconds = 0.0;
    double seconds = 0.0;
    std::string outcome;
    std::vector<std::string> logLines;
    std::string job;     // on a farm
    std::string reason;  // on a farm, when it failed
};

struct ReportFrame {
    int frame = 0;
    std::string outcome;  // of its last attempt
    double seconds = 0.0;
    std::string log;  // on a farm, its own log
    std::vector<ReportAttempt> attempts;
    bool completed() const { return outcome == "completed"; }
};

struct ReportFarm {
    bool used = false;
    std::string scheduler, partition;
    int maxRunning = 0;  // 0: none
    std::vector<std::string> taskCommand, submitOptions;
};

struct Report {
    std::string scene, log;
    int rangeStart = 0, rangeEnd = 0;
    double timeout = 0.0, stallTimeout = 0.0;  // 0: off
    std::vector<std::string> errorWords;
    int retries = 0;
    std::string onFailure;
    double pollInterval = 0.0;
    bool hasStartFrame = false;
    int startFrame = 0;
    ReportFarm farm;
    std::string state, startedAt, endedAt;  // endedAt empty while running
    std::vector<ReportFrame> frames;
    int framesAsked = 0, completed = 0, failed = 0;
    double seconds = 0.0, meanSeconds = 0.0;
    std::string resumedFrom;       // the earlier report a resumed call carried frames over from
    std::vector<int> carriedOver;  // those frames, completed there
};

// Reads a report's JSON; false with the reason, naming the field that is missing or of the
// wrong kind ("frames[2].attempts[0].outcome is missing or not a string").
bool readReport(const std::string& json, Report& report, std::string& error);

}  // namespace kvt

#endif
