/*
 * Turns a render record into JSON text and back. Writing appends one top-level member after
 * another to a string that is handed on in pieces, so a long report is not built whole. Reading
 * takes the frames out while the parser runs and checks the remaining members afterwards through
 * Fields, which throws a Refusal that readReport turns into its error text. The two halves mirror
 * each other: a member written under a condition must be read as optional, and one that may be
 * null as nullable.
 */
#include "report_json.h"

#include <climits>
#include <cmath>
#include <utility>

#include <nlohmann/json.hpp>

#include "plain_number.h"

namespace kvt {
namespace {

using Json = nlohmann::ordered_json;

// --- Writing -----------------------------------------------------------------------------

std::string dumped(const Json& value) {
    // Compact, on one line. The replace handler puts a replacement character for bytes that are
    // not UTF-8, where the default would throw; log lines and paths may hold such bytes, and one
    // of them must not cost the whole report.
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Zero means unset in these settings and is written as null. On reading, null leaves the field at
// its default of 0, so the value survives the round trip.
Json orNull(double seconds) {
    return seconds > 0 ? Json(seconds) : Json(nullptr);
}

Json orNull(const std::string& text) {
    return text.empty() ? Json(nullptr) : Json(text);
}

Json settingsJson(const Settings& settings) {
    // Stays null when no scheduler is set, which is how the reader knows that the frames render on
    // this machine.
    Json farm = nullptr;
    if (!settings.farm.scheduler.empty())
        farm = Json{{"scheduler", settings.farm.scheduler},
                    {"partition", orNull(settings.farm.partition)},
                    {"maxRunning",
                     settings.farm.maxRunning > 0 ? Json(settings.farm.maxRunning) : Json(nullptr)},
                    {"taskCommand", settings.farm.taskCommand},
                    {"submitOptions", settings.farm.submitOptions},
                    {"framesPerTask", settings.farm.framesPerTask}};
    return Json{{"timeout", orNull(settings.timeout)},
                {"stallTimeout", orNull(settings.stallTimeout)},
                {"errorWords", settings.errorWords},
                {"retries", settings.retries},
                {"onFailure", settings.onFailure},
                {"pollInterval", settings.pollInterval},
                {"startFrame", settings.hasStartFrame ? Json(settings.startFrame) : Json(nullptr)},
                {"farm", farm}};
}

Json milliseconds(double seconds) {
    return toMilliseconds(seconds);
}

Json attemptsJson(const std::vector<Attempt>& attempts, double wallClockAtStart) {
    Json out = Json::array();
    // The record keeps seconds since the call began, and the moments are derived from them. An
    // attempt carried over from an earlier call may have negative seconds; adding the start's wall
    // clock still gives its real moment.
    for (const Attempt& attempt : attempts) {
        Json one{{"attempt", attempt.number},
                 {"start", isoTime(wallClockAtStart + attempt.startSeconds)},
                 {"end", isoTime(wallClockAtStart + attempt.endSeconds)},
                 {"startSeconds", milliseconds(attempt.startSeconds)},
                 {"endSeconds", milliseconds(attempt.endSeconds)},
                 {"seconds", milliseconds(attempt.seconds())},
                 {"outcome", outcomeName(attempt.outcome)},
                 {"logLines", attempt.logLines}};
        // The reader takes the presence of "job" as the sign that "reason" must be there too, so
        // the two are written together, with null for a task that gave no reason.
        if (!attempt.job.empty()) {
            one["job"] = attempt.job;
            one["reason"] = orNull(attempt.reason);
        }
        out.push_back(std::move(one));
    }
    return out;
}

Json frameJson(const RenderRecord& record, const FrameRecord& frame) {
    Json out{{"frame", frame.frame},
             {"outcome", outcomeName(frame.outcome())},
             {"seconds", milliseconds(frame.seconds())}};
    // Written only when true; the reader takes its absence as false.
    if (frame.carried) out["carried"] = true;
    if (!frame.log.empty()) out["log"] = frame.log;
    out["attempts"] = attemptsJson(frame.attempts, record.wallClockAtStart);
    // The earlier attempts live in the record under the frame's number, not in the frame, so those
    // of a number without an entry do not reach the file.
    const auto earlier = record.earlierAttempts.find(frame.frame);
    if (earlier != record.earlierAttempts.end())
        out["earlier"] = attemptsJson(earlier->second, record.wallClockAtStart);
    return out;
}

void member(std::string& out, const char* name, const Json& value) {
    // Only a string that is exactly the opening brace gets no comma. A string emptied after a
    // piece was handed on therefore still gets one, as the members after the frames need.
    out += (out != "{" ? ",\n" : "") + dumped(Json(name)) + ":" + dumped(value);
}

// --- Reading -----------------------------------------------------------------------------

using Doc = nlohmann::json;

// Not derived from std::exception, so the handlers for the library's own errors let it pass. It
// may be thrown from inside the parser's callback, and readReport catches it there as well as
// after the parse.
struct Refusal {
    std::string why;
};

// The members of one object of the report, each read with its kind checked; a failure ends
// the reading with the field's whole path.
class Fields {
  public:
    // Keeps a reference to the object, which must outlive this reader. The path is empty for the
    // document itself, so its fields are named without a leading dot.
    Fields(const Doc& object, std::string path) : object_(object), path_(std::move(path)) {}

    // The member, or null when it is absent, or null and `nullable`.
    const Doc* member(const char* name, bool (Doc::*isKind)() const noexcept, const char* kindName,
                      bool nullable = false, bool optional = false) const {
        // The order of the tests sets the rules: an absent member passes only if optional, a null
        // only if nullable, and anything else must be of the kind asked. An optional member that
        // is present as null is thus refused unless it is nullable too.
        const auto found = object_.find(name);
        if (found == object_.end() && optional) return nullptr;
        if (found != object_.end() && nullable && found->is_null()) return nullptr;
        if (found == object_.end() || !((*found).*isKind)())
            throw Refusal{where(name) + " is missing or not " + kindName};
        return &*found;
    }
    void text(const char* name, std::string& out, bool nullable = false) const {
        // A null leaves out untouched, so the default the caller put there stands.
        if (const Doc* found = member(name, &Doc::is_string, "a string", nullable))
            out = found->get<std::string>();
    }
    void number(const char* name, double& out, bool nullable = false) const {
        if (const Doc* found = member(name, &Doc::is_number, "a number", nullable))
            out = found->get<double>();
    }
    // A whole number that fits in 32 bits; returns whether it was there (not null).
    bool integer(const char* name, int& out, bool nullable = false) const {
        const Doc* found = member(name, &Doc::is_number, "a whole number", nullable);
        if (found == nullptr) return false;
        // The kind check above accepts any number, so 12.5 gets this far and is refused here,
        // while 12.0 is taken as 12.
        if (!wholeNumber(*found, out))
            throw Refusal{where(name) + " is missing or not a whole number"};
        return true;
    }
    const Doc& list(const char* name, const char* kindName) const {
        return *member(name, &Doc::is_array, kindName);
    }
    void texts(const char* name, std::vector<std::string>& out) const {
        const Doc& items = list(name, "a list of strings");
        // Appends to what out holds, so it relies on the fresh record readReport starts from.
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (!items[i].is_string()) throw Refusal{item(name, i) + " is not a string"};
            out.push_back(items[i].get<std::string>());
        }
    }
    static bool wholeNumber(const Doc& value, int& out) {
        if (!value.is_number()) return false;
        // A double holds every 32-bit integer exactly, so nothing is lost on the way. The range is
        // tested before the cast, which is undefined for a value that does not fit: 2147483647
        // passes, 2147483648 is refused.
        const double number = value.get<double>();
        if (number != std::floor(number) || number < INT_MIN || number > INT_MAX) return false;
        out = static_cast<int>(number);
        return true;
    }
    std::string where(const std::string& name) const {
        return path_.empty() ? name : path_ + "." + name;
    }
    std::string item(const std::string& name, std::size_t index) const {
        // Paths nest through this, so a refusal can name "frames[3].attempts[0].outcome".
        return where(name) + "[" + std::to_string(index) + "]";
    }

  private:
    const Doc& object_;
    std::string path_;
};

void readOutcome(const Fields& fields, Outcome& outcome) {
    std::string name;
    fields.text("outcome", name);
    if (!outcomeNamed(name, outcome))
        throw Refusal{fields.where("outcome") + " is not an outcome KVT writes (\"" + name + "\")"};
}

void readAttempt(const Doc& object, const std::string& path, Attempt& attempt) {
    const Fields fields(object, path);
    fields.integer("attempt", attempt.number);
    fields.number("startSeconds", attempt.startSeconds);
    fields.number("endSeconds", attempt.endSeconds);
    // Read to check that it is there and then dropped, since the record derives it from the start
    // and the end. The "start" and "end" moments are not looked at.
    double seconds = 0;
    fields.number("seconds", seconds);
    readOutcome(fields, attempt.outcome);
    fields.texts("logLines", attempt.logLines);
    if (object.contains("job")) {
        fields.text("job", attempt.job);
        fields.text("reason", attempt.reason, true);
    }
}

void readAttempts(const Fields& fields, const Doc& attempts, const char* name,
                  std::vector<Attempt>& into) {
    for (std::size_t i = 0; i < attempts.size(); ++i) {
        if (!attempts[i].is_object()) throw Refusal{fields.item(name, i) + " is not an object"};
        // Filled in place. A refusal leaves a half-read attempt behind, which does no harm because
        // the whole reading ends with it.
        into.emplace_back();
        readAttempt(attempts[i], fields.item(name, i), into.back());
    }
}

void readFrame(const Doc& object, const std::string& path, FrameRecord& frame,
               std::map<int, std::vector<Attempt>>& earlierAttempts) {
    if (!object.is_object()) throw Refusal{path + " is not an object"};
    const Fields fields(object, path);
    // Must come before the earlier attempts are read, as they are filed under this number.
    fields.integer("frame", frame.frame);
    Outcome outcome = Outcome::completed;  // of its last attempt, as the file says
    readOutcome(fields, outcome);
    double seconds = 0;
    fields.number("seconds", seconds);
    if (object.contains("carried"))
        frame.carried = *fields.member("carried", &Doc::is_boolean, "true or false");
    if (object.contains("log")) fields.text("log", frame.log);
    readAttempts(fields, fields.list("attempts", "a list"), "attempts", frame.attempts);
    if (object.contains("earlier"))
        readAttempts(fields, fields.list("earlier", "a list"), "earlier",
                     earlierAttempts[frame.frame]);
    // Compared last, because the record's outcome follows from the carried flag and the attempts.
    // A carried frame the file calls "stalled" gives false, since a carried frame counts as
    // completed. A mismatch is noted here, not refused.
    frame.outcomeAgrees = outcome == frame.outcome();
}

void readSettings(const Doc& object, Settings& settings) {
    const Fields fields(object, "settings");
    fields.number("timeout", settings.timeout, true);
    fields.number("stallTimeout", settings.stallTimeout, true);
    fields.texts("errorWords", settings.errorWords);
    fields.integer("retries", settings.retries);
    fields.text("onFailure", settings.onFailure);
    fields.number("pollInterval", settings.pollInterval);
    // Null means that no start frame was given. The flag keeps that apart from a start frame of 0.
    settings.hasStartFrame = fields.integer("startFrame", settings.startFrame, true);
    const Doc* farm = fields.member("farm", &Doc::is_object, "an object or null", true);
    // The scheduler stays empty, which stands for rendering on this machine.
    if (farm == nullptr) return;
    const Fields farmFields(*farm, "settings.farm");
    farmFields.text("scheduler", settings.farm.scheduler);
    farmFields.text("partition", settings.farm.partition, true);
    farmFields.integer("maxRunning", settings.farm.maxRunning, true);
    farmFields.texts("taskCommand", settings.farm.taskCommand);
    farmFields.texts("submitOptions", settings.farm.submitOptions);
    // reports written before -framesPerTask have none: one frame a task
    if (farm->contains("framesPerTask"))
        farmFields.integer("framesPerTask", settings.farm.framesPerTask);
}

void readFrameRuns(const Fields& fields, const char* name, std::vector<FrameRun>& runs) {
    // Absent is fine, since the writer leaves the member out when there are no runs; null is
    // refused.
    const Doc* found = fields.member(name, &Doc::is_array, "a list of frame runs", false, true);
    if (found == nullptr) return;
    for (std::size_t i = 0; i < found->size(); ++i) {
        const Doc& pair = (*found)[i];
        FrameRun run;
        // The size is tested before the elements are taken. [5, 5] is a run of one frame, [5, 3]
        // is refused.
        if (!pair.is_array() || pair.size() != 2 || !Fields::wholeNumber(pair[0], run.first) ||
            !Fields::wholeNumber(pair[1], run.last) || run.last < run.first)
            throw Refusal{fields.item(name, i) + " is not a run of frames [first, last]"};
        runs.push_back(run);
    }
}

// "syntax error while parsing value - unexpected end of input; expected ..." from the
// library's "[json.exception.parse_error.101] parse error at line 1, column 11: ..."
std::string parseProblem(const Doc::exception& error) {
    const std::string what = error.what();
    // A syntax error (101) carries its position before the first ": ", and the byte is told
    // separately, so the text is cut there. Other errors have just the bracketed id to drop. Both
    // separators are two characters long, hence the + 2.
    const std::size_t colon = what.find(error.id == 101 ? ": " : "] ");
    return colon == std::string::npos ? what : what.substr(colon + 2);
}

// A list of frames.
void readFrames(const Fields& fields, const char* name, std::vector<int>& into) {
    const Doc& frames = fields.list(name, "a list of frames");
    for (std::size_t i = 0; i < frames.size(); ++i) {
        int frame = 0;
        if (!Fields::wholeNumber(frames[i], frame))
            throw Refusal{fields.item(name, i) + " is not a frame"};
        into.push_back(frame);
    }
}

// Reports written before the carried frames had entries name them only: a bare entry each.
void keepCarried(const std::vector<int>& named, RenderRecord& record) {
    // Names are appended after the entries already read. With a whole entry for 7 and the names 7
    // and 8, the list becomes 7 whole, 7 bare, 8 bare, and ordering it leaves 7 whole and 8 bare.
    for (const int frame : named) {
        FrameRecord bare;
        bare.frame = frame;
        bare.carried = true;
        record.carriedOver.push_back(std::move(bare));
    }
    record.orderCarried();  // an entry read whole comes first and stays
}

}  // namespace

// Gives put the text in order, in pieces that make up the document only when joined. A piece may
// end between two frames, so none but the whole can be parsed.
void writeReportJson(const RenderRecord& record,
                     const std::function<void(const std::string&)>& put) {
    constexpr std::size_t kPiece = 1 << 16;
    std::string out = "{";
    member(out, "scene", record.scene);
    if (!record.sceneFile.empty()) member(out, "sceneFile", record.sceneFile);
    member(out, "log", record.log);
    member(out, "range", Json{{"start", record.firstFrame}, {"end", record.lastFrame}});
    if (!record.listed.empty()) member(out, "listed", record.listed);  // -frames
    member(out, "settings", settingsJson(record.settings));
    member(out, "state", record.state);
    member(out, "startedAt", record.startedAt());
    member(out, "endedAt", orNull(record.endedAt()));
    if (record.detached)
        member(out, "follower",
               Json{{"pid", record.followerPid > 0 ? Json(record.followerPid) : Json(nullptr)},
                    {"log", record.followerLog},
                    {"updatedAt", isoTime(record.updatedAt)}});
    out += ",\n\"frames\":[";
    bool first = true;
    double entrySeconds = 0.0;
    record.eachEntry([&](const FrameRecord& frame) {
        out += (first ? "\n" : ",\n") + dumped(frameJson(record, frame));
        first = false;
        entrySeconds += frame.seconds();
        // Tested after each entry, so a piece holds at least 64 KiB and may run over by part of an
        // entry; the last one, put at the end, may be shorter.
        if (out.size() >= kPiece) {
            put(out);
            out.clear();
        }
    });
    // Without entries the list closes on the same line as "[]".
    out += first ? "]" : "\n]";
    // Divides the entries' summed seconds below: entries of 40 s and 50 s give a mean of 45. With
    // none the mean is set to 0, because 0 / 0 would be written as null and the reader refuses a
    // null there.
    const std::size_t entries = record.frames.size() + record.carriedOver.size();
    if (!record.resumedFrom.empty()) {
        std::vector<int> carried;
        carried.reserve(record.carriedOver.size());
        for (const FrameRecord& frame : record.carriedOver) carried.push_back(frame.frame);
        Json resume{{"from", record.resumedFrom}, {"carriedOver", carried}};
        if (!record.carriedBeyond.empty()) resume["carriedBeyond"] = record.carriedBeyond;
        member(out, "resume", resume);
    }
    if (!record.notRendered.empty()) {
        Json runs = Json::array();
        // Two integers in braces become an array such as [11, 20]; the library would take them for
        // a name and its value only if the first were a string.
        for (const FrameRun& run : record.notRendered) runs.push_back({run.first, run.last});
        member(out, "notRendered", runs);
    }
    // every frame of the sequence, carried over or rendered now
    const double mean = entries == 0 ? 0.0 : entrySeconds / static_cast<double>(entries);
    Json totals{{"frames", record.framesAsked()},
                {"completed", record.completedCount() + record.carriedOver.size()},
                {"failed", record.failed().size()},
                {"seconds", milliseconds(record.endSeconds)},
                {"meanSeconds", milliseconds(mean)}};
    if (!record.resumedFrom.empty()) totals["carriedOver"] = record.carriedOver.size();
    member(out, "totals", totals);
    put(out + "}\n");
}

std::string reportJson(const RenderRecord& record) {
    std::string whole;
    writeReportJson(record, [&whole](const std::string& piece) { whole += piece; });
    return whole;
}

bool readReport(const std::string& text, RenderRecord& record, std::string& error) {
    record = RenderRecord();
    error.clear();
    // The frames are read one by one as the parser finishes each, and dropped from the
    // document, so that a long report is never held whole as a tree.
    std::string topKey;
    bool inFrames = false;
    std::size_t entries = 0;
    auto keepFrame = [&](int depth, Doc::parse_event_t event, Doc& parsed) {
        using Event = Doc::parse_event_t;
        // Depth 1 is inside the document's object, so a member called "frames" deeper down does
        // not count. The last key seen there tells which list an array_start at that depth opens.
        if (depth == 1 && event == Event::key) topKey = parsed.get<std::string>();
        if (depth == 1 && event == Event::array_start) inFrames = topKey == "frames";
        if (depth == 1 && event == Event::array_end) inFrames = false;
        // Depth 2 within that list is one whole element. Plain values and arrays are let in too,
        // so that readFrame refuses them by their place instead of passing them over.
        if (depth == 2 && inFrames &&
            (event == Event::object_end || event == Event::value || event == Event::array_end)) {
            // Counted by hand, because elements already dropped leave no index to go by.
            const std::string path = "frames[" + std::to_string(entries++) + "]";
            FrameRecord frame;
            readFrame(parsed, path, frame, record.earlierAttempts);
            (frame.carried ? record.carriedOver : record.frames).push_back(std::move(frame));
            // False makes the parser discard the element, so the "frames" list left in the
            // document is empty.
            return false;
        }
        return true;
    };
    Doc document;
    try {
        document = Doc::parse(text, keepFrame);
    } catch (const Doc::parse_error& failure) {
        // The library counts bytes from one and the message from zero, so its byte 11 is told as
        // 10; a 0 stays 0.
        error = "not JSON: " + parseProblem(failure) + " at byte " +
                std::to_string(failure.byte == 0 ? 0 : failure.byte - 1);
        return false;
    } catch (const Doc::out_of_range& failure) {
        error = "not JSON: a number too large for a double (" + parseProblem(failure) + ")";
        return false;
    } catch (const Refusal& refusal) {
        // Frames are refused here, during the parse, so a bad frame is reported before a bad field
        // elsewhere in the document.
        error = "the field " + refusal.why;
        return false;
    }
    // Text such as "[]" is valid JSON, but the lookups below need an object.
    if (!document.is_object()) {
        error = "not a report: the document is not an object";
        return false;
    }
    try {
        const Fields fields(document, "");
        fields.text("scene", record.scene);
        if (document.contains("sceneFile")) fields.text("sceneFile", record.sceneFile);
        fields.text("log", record.log);
        const Fields range(*fields.member("range", &Doc::is_object, "an object"), "range");
        range.integer("start", record.firstFrame);
        range.integer("end", record.lastFrame);
        if (document.contains("listed")) readFrames(fields, "listed", record.listed);
        readSettings(*fields.member("settings", &Doc::is_object, "an object"), record.settings);
        fields.text("state", record.state);
        // The end is checked as text and dropped, since the record's end comes from the totals'
        // seconds. A start that is no moment is not refused but becomes 0 further down.
        std::string startedAt, endedAt;
        fields.text("startedAt", startedAt);
        fields.text("endedAt", endedAt, true);
        // The frames are in the record by now; this makes sure that the list itself was there.
        fields.list("frames", "a list");
        const Fields totals(*fields.member("totals", &Doc::is_object, "an object"), "totals");
        double asked = 0;  // a whole range of 32-bit frames is one more than they hold
        totals.number("frames", asked);
        // Both counts are checked and dropped, as the record works them out from its frames.
        int count = 0;
        totals.integer("completed", count);
        totals.integer("failed", count);
        totals.number("seconds", record.endSeconds);
        double mean = 0;
        totals.number("meanSeconds", mean);
        if (const Doc* resume =
                fields.member("resume", &Doc::is_object, "an object", false, true)) {
            const Fields resumeFields(*resume, "resume");
            resumeFields.text("from", record.resumedFrom);
            std::vector<int> carried;
            readFrames(resumeFields, "carriedOver", carried);
            // Needs the frames' own entries in carriedOver first, which the parse has seen to.
            keepCarried(carried, record);
            if (resume->contains("carriedBeyond"))
                readFrames(resumeFields, "carriedBeyond", record.carriedBeyond);
        }
        readFrameRuns(fields, "notRendered", record.notRendered);
        if (const Doc* follower =
                fields.member("follower", &Doc::is_object, "an object", false, true)) {
            const Fields followerFields(*follower, "follower");
            // The member's presence alone marks a detached sequence, as the writer adds it for no
            // other.
            record.detached = true;
            int pid = 0;  // a process id, or null
            followerFields.integer("pid", pid, true);
            record.followerPid = pid;
            followerFields.text("log", record.followerLog);
            std::string updatedAt;
            followerFields.text("updatedAt", updatedAt);
            // Refused, unlike a bad start, because a follower is judged lost by the age of this
            // moment.
            if (!isoMoment(updatedAt, record.updatedAt))
                throw Refusal{"follower.updatedAt is not a moment KVT writes"};
        }
        // the moments shown are those the file holds
        if (!isoMoment(startedAt, record.wallClockAtStart)) record.wallClockAtStart = 0;
    } catch (const Refusal& refusal) {
        error = "the field " + refusal.why;
        return false;
    }
    return true;
}

}  // namespace kvt
