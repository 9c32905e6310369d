/*
 * Turns a FollowState into indented JSON text and rebuilds one from such text or from a file
 * holding it. Writer and reader share no schema, just the same key names, so the two have to
 * change together. The file reader lets readLimitedFile fetch the text, then passes it to the text
 * reader, and reports failure through a bool and `why` instead of an exception.
 */
#include "farm_state.h"

#include <nlohmann/json.hpp>

#include "report/report_files.h"

namespace kvt {

using Json = nlohmann::json;

std::string followStateJson(const FollowState& state) {
    const farm::Submission& s = state.submission;
    Json frames = Json::array();
    for (const FollowedFrame& f : state.frames)
        frames.push_back({{"frame", f.frame},
                          {"log", f.log},
                          {"job", f.job},
                          {"index", f.index},
                          {"attempt", f.attempt},
                          {"before", f.before},
                          {"lastOfTask", f.lastOfTask}});
    // The reader fetches each of these keys with at(), which throws when one is absent, so a key
    // dropped or renamed here makes the whole state unreadable.
    const Json json = {{"submission",
                        {{"jobName", s.jobName},
                         {"partition", s.partition},
                         {"maxRunning", s.maxRunning},
                         {"submitOptions", s.submitOptions},
                         {"taskWords", s.taskWords},
                         {"scene", s.scene},
                         {"logPattern", s.logPattern},
                         {"firstFrame", s.firstFrame}}},
                       {"maxArraySize", state.maxArraySize},
                       {"jobs", state.jobs},
                       {"startedAt", state.startedAt},
                       {"pagePath", state.pagePath},
                       {"queueTimeoutMilliseconds", state.queueTimeoutMilliseconds},
                       {"frames", frames}};
    // bytes that are not UTF-8 (a scene path in another encoding) are kept as U+FFFD
    return json.dump(1, ' ', false, Json::error_handler_t::replace) + "\n";
}

// Fills `state` in place as it goes: after a false return it may hold some new values beside old
// ones and should not be used. `why` is written on failure alone.
bool readFollowState(const std::string& text, FollowState& state, std::string& why) {
    try {
        const Json json = Json::parse(text);
        const Json& s = json.at("submission");
        farm::Submission& submission = state.submission;
        submission.jobName = s.at("jobName").get<std::string>();
        submission.partition = s.at("partition").get<std::string>();
        submission.maxRunning = s.at("maxRunning").get<int>();
        submission.submitOptions = s.at("submitOptions").get<std::vector<std::string>>();
        submission.taskWords = s.at("taskWords").get<std::vector<std::string>>();
        submission.scene = s.at("scene").get<std::string>();
        submission.logPattern = s.at("logPattern").get<std::string>();
        submission.firstFrame = s.at("firstFrame").get<long long>();
        state.maxArraySize = json.at("maxArraySize").get<long long>();
        state.jobs = json.at("jobs").get<std::vector<long long>>();
        state.startedAt = json.at("startedAt").get<double>();
        state.pagePath = json.at("pagePath").get<std::string>();
        state.queueTimeoutMilliseconds = json.at("queueTimeoutMilliseconds").get<double>();
        // Entries are appended below, and the check on `before` counts them, so leftovers from an
        // earlier use of `state` would distort both.
        state.frames.clear();
        for (const Json& f : json.at("frames")) {
            FollowedFrame frame;
            frame.frame = f.at("frame").get<int>();
            frame.log = f.at("log").get<std::string>();
            frame.job = f.at("job").get<long long>();
            frame.index = f.at("index").get<long long>();
            frame.attempt = f.at("attempt").get<int>();
            frame.before = f.at("before").get<int>();
            frame.lastOfTask = f.at("lastOfTask").get<bool>();
            // `before` is a position in this list, not a frame number. The test runs ahead of
            // push_back, when size() equals the entry's own position: the third entry (size 2) may
            // hold -1, 0 or 1, while 2, itself, is refused.
            if (frame.before >= static_cast<int>(state.frames.size()))
                throw std::out_of_range("a frame's before names a later frame");
            state.frames.push_back(std::move(frame));
        }
        if (state.maxArraySize < 1) throw std::out_of_range("maxArraySize below 1");
    } catch (const std::exception& error) {
        // Malformed JSON, an absent key, a value of the wrong type and the two range checks above
        // all end here, since the JSON library's exceptions derive from std::exception.
        why = std::string("not a follow state: ") + error.what();
        return false;
    }
    return true;
}

bool readFollowStateFile(const std::string& path, FollowState& state, std::string& why) {
    std::string text, error;
    if (!readLimitedFile(path, "the follow state", text, why)) return false;
    // readLimitedFile has already worded its own failure in `why`; a parse failure goes to `error`
    // first, so that the path can be put before it.
    if (!readFollowState(text, state, error)) {
        why = "cannot read the follow state " + path + ": " + error + ".";
        return false;
    }
    return true;
}

}  // namespace kvt
