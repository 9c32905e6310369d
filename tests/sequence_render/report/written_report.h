// A report as KVT writes it, for the tests that read one back or draw it.
#ifndef BRELT_TESTS_SEQUENCE_RENDER_WRITTEN_REPORT_H
#define BRELT_TESTS_SEQUENCE_RENDER_WRITTEN_REPORT_H

#include <string>

#include "report/render_record.h"
#include "report/report_json.h"

// A report as KVT writes it, with a frame that failed and one retried.
inline std::string writtenReport(const std::string& state, const std::string& scene,
                                 const std::string& logLine) {
    kvt::Settings settings;
    settings.timeout = 30;
    settings.errorWords = {"Error:"};
    settings.retries = 1;
    kvt::RenderRecord record(settings, 1800000000.0);
    record.scene = scene;
    record.log = "render.log";
    record.firstFrame = 1;
    record.lastFrame = 3;
    record.state = state;
    record.endSeconds = 12;
    for (int frame = 1; frame <= 3; ++frame) {
        kvt::FrameRecord tried;
        tried.frame = frame;
        kvt::Attempt attempt;
        attempt.startSeconds = frame * 3.0;
        attempt.endSeconds = frame * 3.0 + 2;
        attempt.outcome = frame == 2 ? kvt::Outcome::errorInLog : kvt::Outcome::completed;
        if (frame == 2) attempt.logLines = {logLine};
        tried.attempts.push_back(attempt);
        record.frames.push_back(tried);
    }
    return kvt::reportJson(record);
}

#endif
