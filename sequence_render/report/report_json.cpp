/*
 * Turns a RenderRecord into the JSON report and back, both directions taking their field names
 * from the schema's rows. Writing hands the text on in pieces, frame entry by frame entry, so that
 * a long report need not be held whole. Reading mirrors this: parseReport passes each frame entry
 * to readFrame while the text is still being parsed, and readCall then reads the other fields from
 * what is left of the document. A failed check throws a Refusal naming the field's path, which
 * parseReport or readReport catches and turns into the error text.
 */
#include "report_json.h"

#include <climits>
#include <cmath>
#include <utility>

#include <nlohmann/json.hpp>

#include "plain_number.h"
#include "report_schema.h"

namespace kvt {
namespace {

using Json = nlohmann::ordered_json;

// --- Writing -----------------------------------------------------------------------------

std::string dumped(const Json& value) {
    // Compact, with UTF-8 left as it is. Bytes that are not valid UTF-8, as a log line or a path
    // may hold, become the replacement character; under the library's default handling they would
    // throw in the middle of a write.
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Zero and negative seconds become null, so an unset timeout does not read as a limit of 0 s;
// readSettings then leaves the default of 0 in place.
Json orNull(double seconds) {
    return seconds > 0 ? Json(seconds) : Json(nullptr);
}

Json orNull(const std::string& text) {
    return text.empty() ? Json(nullptr) : Json(text);
}

Json settingsJson(const Settings& settings) {
    // Stays null when the frames render on this machine; readSettings then leaves the scheduler
    // empty, which means the same.
    Json farm = nullptr;
    if (!settings.farm.scheduler.empty())
        farm = Json{{schema::scheduler.name, settings.farm.scheduler},
                    {schema::partition.name, orNull(settings.farm.partition)},
                    {schema::maxRunning.name,
                     settings.farm.maxRunning > 0 ? Json(settings.farm.maxRunning) : Json(nullptr)},
                    {schema::taskCommand.name, settings.farm.taskCommand},
                    {schema::submitOptions.name, settings.farm.submitOptions},
                    {schema::framesPerTask.name, settings.farm.framesPerTask}};
    return Json{{schema::timeout.name, orNull(settings.timeout)},
                {schema::stallTimeout.name, orNull(settings.stallTimeout)},
                {schema::errorWords.name, settings.errorWords},
                {schema::retries.name, settings.retries},
                {schema::onFailure.name, settings.onFailure},
                {schema::pollInterval.name, settings.pollInterval},
                {schema::startFrame.name,
                 settings.hasStartFrame ? Json(settings.startFrame) : Json(nullptr)},
                {schema::farm.name, farm}};
}

Json milliseconds(double seconds) {
    return toMilliseconds(seconds);
}

Json attemptsJson(const std::vector<Attempt>& attempts, double wallClockAtStart) {
    Json out = Json::array();
    for (const Attempt& attempt : attempts) {
        // readAttempt takes the seconds back and passes over the two moments. Carried attempts
        // count from this call's start, so an earlier one has negative seconds: with a start at
        // 08:00:00, -3600 gives the moment 07:00:00.
        Json one{{schema::attempt.name, attempt.number},
                 {schema::start.name, isoTime(wallClockAtStart + attempt.startSeconds)},
                 {schema::end.name, isoTime(wallClockAtStart + attempt.endSeconds)},
                 {schema::startSeconds.name, milliseconds(attempt.startSeconds)},
                 {schema::endSeconds.name, milliseconds(attempt.endSeconds)},
                 {schema::attemptSeconds.name, milliseconds(attempt.seconds())},
                 {schema::attemptOutcome.name, outcomeName(attempt.outcome)},
                 {schema::logLines.name, attempt.logLines}};
        // A job marks an attempt made on a farm. The two fields are written together, the reason
        // as null when it is empty, and readAttempt relies on that pairing.
        if (!attempt.job.empty()) {
            one[schema::job.name] = attempt.job;
            one[schema::reason.name] = orNull(attempt.reason);
        }
        out.push_back(std::move(one));
    }
    return out;
}

Json frameJson(const RenderRecord& record, const FrameRecord& frame) {
    Json out{{schema::frame.name, frame.frame},
             {schema::frameOutcome.name, outcomeName(frame.outcome())},
             {schema::frameSeconds.name, milliseconds(frame.seconds())}};
    // Left out at their defaults, as is the log below; the reader then keeps the false and the
    // empty string of a new FrameRecord.
    if (frame.carried) out[schema::carried.name] = true;
    if (!frame.log.empty()) out[schema::frameLog.name] = frame.log;
    out[schema::attempts.name] = attemptsJson(frame.attempts, record.wallClockAtStart);
    // These attempts stay apart from the entry's own, and the seconds above do not count them.
    const auto earlier = record.earlierAttempts.find(frame.frame);
    if (earlier != record.earlierAttempts.end())
        out[schema::earlier.name] = attemptsJson(earlier->second, record.wallClockAtStart);
    return out;
}

// The comma depends on `out` being exactly "{" before the first member. After a piece has been
// handed on and `out` cleared, it no longer equals "{", so later members still get their comma.
void member(std::string& out, const schema::Field& field, const Json& value) {
    out += (out != "{" ? ",\n" : "") + dumped(Json(field.name)) + ":" + dumped(value);
}

// --- Reading -----------------------------------------------------------------------------

using Doc = nlohmann::json;
using schema::Field;
using schema::Presence;
using schema::Type;

// Thrown by the checks below and caught in parseReport or readReport, which put "the field "
// before why; why must therefore begin with a path.
struct Refusal {
    std::string why;
};

// What a field of each type must be in the JSON, and as a refusal names it; in Type's order.
struct Kind {
    bool (Doc::*is)() const noexcept;
    const char* name;
};
// A whole number need only be a number here, so that 12.0 passes; integer() refuses 12.5 later
// through wholeNumber. The items of a list are likewise checked by the method that reads it.
constexpr Kind kKinds[] = {{&Doc::is_string, "a string"},
                           {&Doc::is_number, "a number"},
                           {&Doc::is_number, "a whole number"},
                           {&Doc::is_boolean, "true or false"},
                           {&Doc::is_array, "a list of strings"},
                           {&Doc::is_array, "a list of frames"},
                           {&Doc::is_array, "a list of frame runs"},
                           {&Doc::is_object, "an object"},
                           {&Doc::is_array, "a list"},
                           {&Doc::is_string, "a string"}};
// Holds the table to one row for each Type as long as moment stays the last. The order of the rows
// is not checked: two swapped rows would test fields against the wrong kind.
static_assert(sizeof kKinds / sizeof kKinds[0] == static_cast<int>(Type::moment) + 1);

const Kind& kindOf(Type type) {
    return kKinds[static_cast<int>(type)];
}

const char* kindName(const Field& field) {
    const bool orNull = field.type == Type::object && field.presence == Presence::nullable;
    return orNull ? "an object or null" : kindOf(field.type).name;
}

// The members of one object of the report, each checked against its row of the schema; a
// failure ends the reading with the field's whole path.
class Fields {
  public:
    // Keeps a reference to the object, so the document must outlive its Fields and the pointers
    // that member returns.
    Fields(const Doc& object, std::string path) : object_(object), path_(std::move(path)) {}

    // The member; null when it may be absent and is, or may be null and is.
    const Doc* member(const Field& field) const {
        // An optional field may be missing but not null, a nullable one may be null but not
        // missing, and a required one must be there with its kind; a breach throws.
        const auto found = object_.find(field.name);
        if (found == object_.end() && field.presence == Presence::optional) return nullptr;
        if (found != object_.end() && field.presence == Presence::nullable && found->is_null())
            return nullptr;
        // Absence has to be tested first, because the second half dereferences the iterator.
        if (found == object_.end() || !((*found).*kindOf(field.type).is)())
            throw Refusal{where(field.name) + " is missing or not " + kindName(field)};
        return &*found;
    }
    void text(const Field& field, std::string& out) const {
        // Leaves `out` untouched when the field is absent or null, so the default in the record
        // stands; number and integer do the same.
        if (const Doc* found = member(field)) out = found->get<std::string>();
    }
    void number(const Field& field, double& out) const {
        if (const Doc* found = member(field)) out = found->get<double>();
    }
    // Whether it was there (not null).
    bool integer(const Field& field, int& out) const {
        const Doc* found = member(field);
        if (found == nullptr) return false;
        if (!wholeNumber(*found, out))
            throw Refusal{where(field.name) + " is missing or not a whole number"};
        return true;
    }
    // Appends to `out`, as the two list readers below do, so the target must start empty;
    // readReport sees to that with a fresh record.
    void texts(const Field& field, std::vector<std::string>& out) const {
        const Doc* items = member(field);
        for (std::size_t i = 0; items && i < items->size(); ++i) {
            if (!(*items)[i].is_string()) throw Refusal{item(field, i) + " is not a string"};
            out.push_back((*items)[i].get<std::string>());
        }
    }
    void frames(const Field& field, std::vector<int>& into) const {
        const Doc* frames = member(field);
        for (std::size_t i = 0; frames && i < frames->size(); ++i) {
            int frame = 0;
            if (!wholeNumber((*frames)[i], frame))
                throw Refusal{item(field, i) + " is not a frame"};
            into.push_back(frame);
        }
    }
    void frameRuns(const Field& field, std::vector<FrameRun>& runs) const {
        const Doc* found = member(field);
        for (std::size_t i = 0; found && i < found->size(); ++i) {
            const Doc& pair = (*found)[i];
            FrameRun run;
            // [4, 4] is a run of one frame, while [5, 4] is refused. The size is tested before the
            // two items are reached, since indexing a const list past its end is undefined.
            if (!pair.is_array() || pair.size() != 2 || !wholeNumber(pair[0], run.first) ||
                !wholeNumber(pair[1], run.last) || run.last < run.first)
                throw Refusal{item(field, i) + " is not a run of frames [first, last]"};
            runs.push_back(run);
        }
    }
    // The object of a field, read by its own rows under its path; null when absent or null.
    template <class Read>
    void object(const Field& field, Read read) const {
        // The callback gets Fields whose path extends this one, so a refusal deep inside names
        // every step down to it.
        if (const Doc* found = member(field)) read(Fields(*found, where(field.name)));
    }
    static bool wholeNumber(const Doc& value, int& out) {
        if (!value.is_number()) return false;
        // A double holds each 32-bit integer exactly, so nothing is lost on the way. The range
        // must be checked before the cast, which is undefined for a value an int cannot hold:
        // 2147483648 is refused here.
        const double number = value.get<double>();
        if (number != std::floor(number) || number < INT_MIN || number > INT_MAX) return false;
        out = static_cast<int>(number);
        return true;
    }
    std::string where(const std::string& name) const {
        return path_.empty() ? name : path_ + "." + name;
    }
    // Counts from 0, so the third entry of a list ends in "[2]".
    std::string item(const Field& field, std::size_t index) const {
        return where(field.name) + "[" + std::to_string(index) + "]";
    }

  private:
    const Doc& object_;
    std::string path_;
};

void readOutcome(const Fields& fields, const Field& field, Outcome& outcome) {
    std::string name;
    fields.text(field, name);
    if (!outcomeNamed(name, outcome))
        throw Refusal{fields.where(field.name) + " is not an outcome KVT writes (\"" + name +
                      "\")"};
}

void readAttempt(const Doc& object, const std::string& path, Attempt& attempt) {
    const Fields fields(object, path);
    fields.integer(schema::attempt, attempt.number);
    fields.number(schema::startSeconds, attempt.startSeconds);
    fields.number(schema::endSeconds, attempt.endSeconds);
    // Read for its check alone: Attempt::seconds() works the value out again from start and end.
    double seconds = 0;
    fields.number(schema::attemptSeconds, seconds);
    readOutcome(fields, schema::attemptOutcome, attempt.outcome);
    fields.texts(schema::logLines, attempt.logLines);
    fields.text(schema::job, attempt.job);
    // An attempt without a job has no reason in the file, so none is looked for.
    if (object.contains(schema::job.name)) fields.text(schema::reason, attempt.reason);
}

void readAttempts(const Fields& fields, const Field& field, std::vector<Attempt>& into) {
    const Doc* attempts = fields.member(field);
    for (std::size_t i = 0; attempts && i < attempts->size(); ++i) {
        if (!(*attempts)[i].is_object()) throw Refusal{fields.item(field, i) + " is not an object"};
        // Appended first and filled in place; a refusal midway leaves a half-read attempt behind,
        // but the whole read fails with it.
        into.emplace_back();
        readAttempt((*attempts)[i], fields.item(field, i), into.back());
    }
}

void readFrame(const Doc& object, const std::string& path, FrameRecord& frame,
               std::map<int, std::vector<Attempt>>& earlierAttempts) {
    if (!object.is_object()) throw Refusal{path + " is not an object"};
    const Fields fields(object, path);
    fields.integer(schema::frame, frame.frame);
    // Held aside until the end, where it is compared with the outcome the record derives. That
    // needs the carried mark and the attempts, so the comparison must stay last. An entry neither
    // carried nor tried derives interrupted. A mismatch is noted in outcomeAgrees, not refused.
    Outcome outcome = Outcome::completed;  // of its last attempt, as the file says
    readOutcome(fields, schema::frameOutcome, outcome);
    double seconds = 0;
    fields.number(schema::frameSeconds, seconds);
    if (const Doc* carried = fields.member(schema::carried)) frame.carried = carried->get<bool>();
    fields.text(schema::frameLog, frame.log);
    readAttempts(fields, schema::attempts, frame.attempts);
    // Without this test, operator[] would add an empty list for each frame that had no earlier
    // attempts, and frameJson would write it out again.
    if (object.contains(schema::earlier.name))
        readAttempts(fields, schema::earlier, earlierAttempts[frame.frame]);
    frame.outcomeAgrees = outcome == frame.outcome();
}

void readSettings(const Fields& fields, Settings& settings) {
    fields.number(schema::timeout, settings.timeout);
    fields.number(schema::stallTimeout, settings.stallTimeout);
    fields.texts(schema::errorWords, settings.errorWords);
    fields.integer(schema::retries, settings.retries);
    fields.text(schema::onFailure, settings.onFailure);
    fields.number(schema::pollInterval, settings.pollInterval);
    // The flag tells a start frame of 0 from none at all, which the int alone cannot.
    settings.hasStartFrame = fields.integer(schema::startFrame, settings.startFrame);
    fields.object(schema::farm, [&](const Fields& farm) {
        farm.text(schema::scheduler, settings.farm.scheduler);
        farm.text(schema::partition, settings.farm.partition);
        farm.integer(schema::maxRunning, settings.farm.maxRunning);
        farm.texts(schema::taskCommand, settings.farm.taskCommand);
        farm.texts(schema::submitOptions, settings.farm.submitOptions);
        farm.integer(schema::framesPerTask, settings.farm.framesPerTask);
    });
}

// "syntax error while parsing value - unexpected end of input; expected ..." from the
// library's "[json.exception.parse_error.101] parse error at line 1, column 11: ..."
std::string parseProblem(const Doc::exception& error) {
    const std::string what = error.what();
    // Error 101 puts its position before the first ": ", and parseReport gives the position
    // itself. Other messages, such as "[json.exception.out_of_range.406] number overflow", are cut
    // after "] ". Both separators are two characters long, hence the + 2.
    const std::size_t colon = what.find(error.id == 101 ? ": " : "] ");
    return colon == std::string::npos ? what : what.substr(colon + 2);
}

// Reports written before the carried frames had entries name them only: a bare entry each.
void keepCarried(const std::vector<int>& named, RenderRecord& record) {
    // The writer names a carried frame in this list besides giving it an entry, so duplicates are
    // normal. With a whole entry for 7 and the names 7 and 9, orderCarried drops the bare 7 and
    // keeps the bare 9.
    for (const int frame : named) {
        FrameRecord bare;
        bare.frame = frame;
        bare.carried = true;
        record.carriedOver.push_back(std::move(bare));
    }
    record.orderCarried();  // an entry read whole comes first and stays
}

// Parses a report's text, handing each entry of its frames to `readEntry` as the parser
// finishes it and dropping it from the document, so that a long report is never held whole
// as a tree; false with where the text stops being JSON, or why `readEntry` refused one.
bool parseReport(const std::string& text,
                 const std::function<void(const Doc&, const std::string&)>& readEntry,
                 Doc& document, std::string& error) {
    std::string topKey;
    bool inFrames = false;
    std::size_t entries = 0;
    // The library counts depth from 0 at the document itself: a top-level key and the start and
    // end of its list come at 1, an entry of that list at 2, and the attempts inside an entry
    // deeper still. Those stay in the tree until their entry ends, so readEntry gets it complete.
    auto keepFrame = [&](int depth, Doc::parse_event_t event, Doc& parsed) {
        using Event = Doc::parse_event_t;
        if (depth == 1 && event == Event::key) topKey = parsed.get<std::string>();
        if (depth == 1 && event == Event::array_start) inFrames = topKey == schema::frames.name;
        if (depth == 1 && event == Event::array_end) inFrames = false;
        // The value and array_end events catch an entry that is no object, such as 5 or []: it
        // reaches readFrame, which refuses it by its path, instead of staying in the tree unread.
        if (depth == 2 && inFrames &&
            (event == Event::object_end || event == Event::value || event == Event::array_end)) {
            readEntry(parsed,
                      std::string(schema::frames.name) + "[" + std::to_string(entries++) + "]");
            // False drops the entry from the tree. The list itself stays, emptied, for the check
            // in readCall.
            return false;
        }
        return true;
    };
    try {
        document = Doc::parse(text, keepFrame);
    } catch (const Doc::parse_error& failure) {
        // The library counts bytes from 1 and this message from 0, so its byte 12 is shown as 11.
        // A 0 stays 0, because the unsigned subtraction would wrap around.
        error = "not JSON: " + parseProblem(failure) + " at byte " +
                std::to_string(failure.byte == 0 ? 0 : failure.byte - 1);
        return false;
    } catch (const Doc::out_of_range& failure) {
        error = "not JSON: a number too large for a double (" + parseProblem(failure) + ")";
        return false;
    } catch (const Refusal& refusal) {
        error = "the field " + refusal.why;
        return false;
    }
    // Text such as [] or 5 is valid JSON and gets this far.
    if (!document.is_object()) {
        error = "not a report: the document is not an object";
        return false;
    }
    return true;
}

// The report's own fields, beyond its frames, checked and read into `record`.
void readCall(const Doc& document, RenderRecord& record) {
    const Fields fields(document, "");
    fields.text(schema::scene, record.scene);
    fields.text(schema::sceneFile, record.sceneFile);
    fields.text(schema::log, record.log);
    fields.object(schema::range, [&](const Fields& range) {
        range.integer(schema::rangeStart, record.firstFrame);
        range.integer(schema::rangeEnd, record.lastFrame);
    });
    fields.frames(schema::listed, record.listed);
    fields.object(schema::settings,
                  [&](const Fields& settings) { readSettings(settings, record.settings); });
    fields.text(schema::state, record.state);
    // A start that cannot be read as a moment becomes 0 at the end of this function instead of a
    // refusal. endedAt is checked and dropped, as the end is kept in the total seconds.
    std::string startedAt, endedAt;
    fields.text(schema::startedAt, startedAt);
    fields.text(schema::endedAt, endedAt);
    // The entries have left the list by now; this checks that the report has one.
    fields.member(schema::frames);
    // The counts and the mean are checked and dropped, since the entries give them again; the
    // total seconds are the one value kept.
    fields.object(schema::totals, [&](const Fields& totals) {
        double asked = 0;  // a whole range of 32-bit frames is one more than they hold
        totals.number(schema::totalFrames, asked);
        int count = 0;
        totals.integer(schema::totalCompleted, count);
        totals.integer(schema::totalFailed, count);
        totals.number(schema::totalSeconds, record.endSeconds);
        double mean = 0;
        totals.number(schema::meanSeconds, mean);
    });
    fields.object(schema::resume, [&](const Fields& resume) {
        resume.text(schema::resumeFrom, record.resumedFrom);
        std::vector<int> carried;
        resume.frames(schema::carriedOver, carried);
        keepCarried(carried, record);
        resume.frames(schema::carriedBeyond, record.carriedBeyond);
    });
    fields.frameRuns(schema::notRendered, record.notRendered);
    fields.object(schema::follower, [&](const Fields& follower) {
        // writeReportJson writes this object for a detached sequence alone, so its presence sets
        // the flag.
        record.detached = true;
        int pid = 0;  // a process id, or null
        follower.integer(schema::followerPid, pid);
        record.followerPid = pid;
        follower.text(schema::followerLog, record.followerLog);
        std::string updatedAt;
        follower.text(schema::followerUpdatedAt, updatedAt);
        if (!isoMoment(updatedAt, record.updatedAt))
            throw Refusal{follower.where(schema::followerUpdatedAt.name) +
                          " is not a moment KVT writes"};
    });
    // the moments shown are those the file holds
    if (!isoMoment(startedAt, record.wallClockAtStart)) record.wallClockAtStart = 0;
}

}  // namespace

void writeReportJson(const RenderRecord& record,
                     const std::function<void(const std::string&)>& put) {
    // 64 KiB, tested after each entry: a piece put from the loop is at least this long and may run
    // over by part of an entry, while the last piece can be shorter.
    constexpr std::size_t kPiece = 1 << 16;
    std::string out = "{";
    member(out, schema::scene, record.scene);
    if (!record.sceneFile.empty()) member(out, schema::sceneFile, record.sceneFile);
    member(out, schema::log, record.log);
    member(out, schema::range,
           Json{{schema::rangeStart.name, record.firstFrame},
                {schema::rangeEnd.name, record.lastFrame}});
    if (!record.listed.empty()) member(out, schema::listed, record.listed);  // -frames
    member(out, schema::settings, settingsJson(record.settings));
    member(out, schema::state, record.state);
    member(out, schema::startedAt, record.startedAt());
    member(out, schema::endedAt, orNull(record.endedAt()));
    if (record.detached)
        member(out, schema::follower,
               Json{{schema::followerPid.name,
                     record.followerPid > 0 ? Json(record.followerPid) : Json(nullptr)},
                    {schema::followerLog.name, record.followerLog},
                    {schema::followerUpdatedAt.name, isoTime(record.updatedAt)}});
    // Written by hand, because member would need all the entries as one value first. A piece is
    // not JSON by itself; joined in order, the pieces make the report.
    out += ",\n" + dumped(Json(schema::frames.name)) + ":[";
    bool first = true;
    double entrySeconds = 0.0;
    record.eachEntry([&](const FrameRecord& frame) {
        out += (first ? "\n" : ",\n") + dumped(frameJson(record, frame));
        first = false;
        entrySeconds += frame.seconds();
        if (out.size() >= kPiece) {
            // Must come before the clear, and `put` has to use or copy the text during the call,
            // as the same string is filled again.
            put(out);
            out.clear();
        }
    });
    // Without entries the list closes at once as [].
    out += first ? "]" : "\n]";
    // As many as eachEntry visits, so it divides the sum gathered above; with none, the mean is 0
    // and nothing is divided.
    const std::size_t entries = record.frames.size() + record.carriedOver.size();
    if (!record.resumedFrom.empty()) {
        std::vector<int> carried;
        carried.reserve(record.carriedOver.size());
        for (const FrameRecord& frame : record.carriedOver) carried.push_back(frame.frame);
        Json resume{{schema::resumeFrom.name, record.resumedFrom},
                    {schema::carriedOver.name, carried}};
        // These frames lie outside the range and have no entry above, so their numbers here are
        // all that a later resume learns of them.
        if (!record.carriedBeyond.empty())
            resume[schema::carriedBeyond.name] = record.carriedBeyond;
        member(out, schema::resume, resume);
    }
    if (!record.notRendered.empty()) {
        Json runs = Json::array();
        // The braces make a list of two numbers, [first, last], the shape that frameRuns asks for.
        for (const FrameRun& run : record.notRendered) runs.push_back({run.first, run.last});
        member(out, schema::notRendered, runs);
    }
    // every frame of the sequence, carried over or rendered now
    const double mean = entries == 0 ? 0.0 : entrySeconds / static_cast<double>(entries);
    Json totals{{schema::totalFrames.name, record.framesAsked()},
                {schema::totalCompleted.name, record.completedCount() + record.carriedOver.size()},
                {schema::totalFailed.name, record.failed().size()},
                {schema::totalSeconds.name, milliseconds(record.endSeconds)},
                {schema::meanSeconds.name, milliseconds(mean)}};
    // readCall does not read this count; the entries marked as carried tell the same.
    if (!record.resumedFrom.empty())
        totals[schema::totalCarriedOver.name] = record.carriedOver.size();
    member(out, schema::totals, totals);
    // Hands on what has gathered since the last full piece, so `put` is called at least once even
    // for a record without frames.
    put(out + "}\n");
}

std::string reportJson(const RenderRecord& record) {
    // Gathers the pieces into one string, so here the whole report does sit in memory.
    std::string whole;
    writeReportJson(record, [&whole](const std::string& piece) { whole += piece; });
    return whole;
}

bool readReport(const std::string& text, RenderRecord& record, std::string& error) {
    // The readers append to their lists, so they need an empty record. After false it holds
    // whatever was read before the refusal and is not to be used.
    record = RenderRecord();
    error.clear();
    Doc document;
    // Sorts each entry by its carried mark as it is parsed. A Refusal thrown here passes up
    // through the parser and is caught in parseReport.
    const auto readEntry = [&record](const Doc& entry, const std::string& path) {
        FrameRecord frame;
        readFrame(entry, path, frame, record.earlierAttempts);
        (frame.carried ? record.carriedOver : record.frames).push_back(std::move(frame));
    };
    // The entries must be in place before readCall runs: its keepCarried adds bare ones, and the
    // first entry of a frame is the one that stays.
    if (!parseReport(text, readEntry, document, error)) return false;
    try {
        readCall(document, record);
    } catch (const Refusal& refusal) {
        error = "the field " + refusal.why;
        return false;
    }
    return true;
}

}  // namespace kvt
