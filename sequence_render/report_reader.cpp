/*
 * Parses a report's JSON text and copies its members into a Report, stopping at the first one that
 * is missing, of the wrong kind, or not whole where a whole number is due. readReport checks that
 * the document is an object, then walks down through settings, frames, attempts, totals and resume
 * with a Fields reader for each object. The readers of one call share the caller's error string:
 * once it holds something, member() hands out nothing more, so the code can run on without testing
 * each read. Members that may be null leave the struct's default in place.
 */
#include "report_reader.h"

#include <climits>
#include <cmath>

#include "json_value.h"

namespace kvt {
namespace {

using json::Value;

// The members of one object of the report, each read with its kind checked; the first
// failure is kept, with the field's whole path.
class Fields {
  public:
    // Keeps references to the object and the error string, so both must outlive the reader; a
    // reader made after a failure starts out not ok.
    Fields(const Value& object, std::string path, std::string& error)
        : object_(object), path_(std::move(path)), error_(error) {}

    bool ok() const { return error_.empty(); }

    // Gives null in three cases: after an earlier failure, for an allowed null, and for a missing
    // member or wrong kind, which alone sets the error. nullable excuses a null value, not an
    // absent member.
    const Value* member(const char* name, Value::Kind kind, const char* kindName,
                        bool nullable = false) {
        if (!ok()) return nullptr;
        const Value* found = object_.find(name);
        if (found != nullptr && nullable && found->kind == Value::Kind::null) return nullptr;
        if (found == nullptr || found->kind != kind) {
            error_ = where(name) + " is missing or not " + kindName;
            return nullptr;
        }
        return found;
    }
    void text(const char* name, std::string& out, bool nullable = false) {
        if (const Value* found = member(name, Value::Kind::string, "a string", nullable))
            out = found->text;
    }
    void number(const char* name, double& out, bool nullable = false) {
        if (const Value* found = member(name, Value::Kind::number, "a number", nullable))
            out = found->number;
    }
    // A whole number that fits in 32 bits; `present` tells whether it was there (not null).
    void integer(const char* name, int& out, bool nullable = false, bool* present = nullptr) {
        // 2.5 is a number, so it gets past member() and is refused by wholeNumber below; out keeps
        // its old value then.
        const Value* found = member(name, Value::Kind::number, "a whole number", nullable);
        if (present != nullptr) *present = found != nullptr;
        if (found != nullptr && !wholeNumber(*found, out))
            error_ = where(name) + " is missing or not a whole number";
    }
    // Each element of a list, with its own path ("frames[2]"), until the first failure.
    template <class Read>
    void each(const char* name, const char* kindName, Read read) {
        const Value* found = member(name, Value::Kind::array, kindName);
        // ok() is asked before each element, so a read that sets the error ends the loop, and the
        // message keeps the path of that element.
        for (std::size_t i = 0; found != nullptr && i < found->items.size() && ok(); ++i)
            read(found->items[i], where(name) + "[" + std::to_string(i) + "]");
    }
    void texts(const char* name, std::vector<std::string>& out) {
        each(name, "a list of strings", [&](const Value& item, const std::string& at) {
            if (item.kind == Value::Kind::string)
                out.push_back(item.text);
            else
                error_ = at + " is not a string";
        });
    }
    // Each element of a list of objects, read by `read(object, path, error)`.
    template <class Read>
    void objects(const char* name, Read read) {
        each(name, "a list", [&](const Value& item, const std::string& at) {
            if (item.kind == Value::Kind::object)
                read(item, at, error_);
            else
                error_ = at + " is not an object";
        });
    }
    // A whole number equals its own floor: 3.0 passes, 3.5 does not, nor does NaN, which equals
    // nothing. The range test comes before the cast because converting a double outside int's
    // range is undefined.
    static bool wholeNumber(const Value& value, int& out) {
        if (value.kind != Value::Kind::number || value.number != std::floor(value.number) ||
            value.number < INT_MIN || value.number > INT_MAX)
            return false;
        out = static_cast<int>(value.number);
        return true;
    }
    // With the path "frames[2]" the name "outcome" gives "frames[2].outcome"; the document itself
    // has an empty path and gives the bare name.
    std::string where(const std::string& name) const {
        return path_.empty() ? name : path_ + "." + name;
    }

  private:
    const Value& object_;
    std::string path_;
    std::string& error_;
};

void readAttempt(const Value& object, const std::string& path, ReportAttempt& attempt,
                 std::string& error) {
    Fields fields(object, path, error);
    fields.integer("attempt", attempt.number);
    fields.number("startSeconds", attempt.startSeconds);
    fields.number("endSeconds", attempt.endSeconds);
    fields.number("seconds", attempt.seconds);
    fields.text("outcome", attempt.outcome);
    fields.texts("logLines", attempt.logLines);
    // job marks an attempt made on a farm. Where it stands, reason must stand too, though it may
    // be null; without job neither is asked for.
    if (object.find("job") != nullptr) {
        fields.text("job", attempt.job);
        fields.text("reason", attempt.reason, true);
    }
}

void readFrame(const Value& object, const std::string& path, ReportFrame& frame,
               std::string& error) {
    Fields fields(object, path, error);
    fields.integer("frame", frame.frame);
    fields.text("outcome", frame.outcome);
    fields.number("seconds", frame.seconds);
    if (object.find("log") != nullptr) fields.text("log", frame.log);
    fields.objects("attempts", [&](const Value& item, const std::string& at, std::string& why) {
        // The element is added first and filled in place, so a failed read leaves a partly filled
        // attempt at the end of the list.
        frame.attempts.emplace_back();
        readAttempt(item, at, frame.attempts.back(), why);
    });
}

void readSettings(const Value& object, Report& report, std::string& error) {
    Fields fields(object, "settings", error);
    fields.number("timeout", report.timeout, true);
    fields.number("stallTimeout", report.stallTimeout, true);
    fields.texts("errorWords", report.errorWords);
    fields.integer("retries", report.retries);
    fields.text("onFailure", report.onFailure);
    fields.number("pollInterval", report.pollInterval);
    fields.integer("startFrame", report.startFrame, true, &report.hasStartFrame);
    const Value* farm = fields.member("farm", Value::Kind::object, "an object or null", true);
    // Null here means no farm, or a failure already noted; used stays false in both cases.
    if (farm == nullptr) return;
    Fields farmFields(*farm, "settings.farm", error);
    report.farm.used = true;
    farmFields.text("scheduler", report.farm.scheduler);
    farmFields.text("partition", report.farm.partition, true);
    farmFields.integer("maxRunning", report.farm.maxRunning, true);
    farmFields.texts("taskCommand", report.farm.taskCommand);
    farmFields.texts("submitOptions", report.farm.submitOptions);
}

}  // namespace

bool readReport(const std::string& text, Report& report, std::string& error) {
    // A Report used before is emptied, so members that are null or absent here do not keep old
    // values. After a failed field it holds what was read up to then.
    report = Report();
    error.clear();
    Value document;
    std::string why;
    if (!json::parse(text, document, why)) {
        error = "not JSON: " + why;
        return false;
    }
    if (document.kind != Value::Kind::object) {
        error = "not a report: the document is not an object";
        return false;
    }
    Fields fields(document, "", error);
    fields.text("scene", report.scene);
    fields.text("log", report.log);
    if (const Value* range = fields.member("range", Value::Kind::object, "an object")) {
        Fields rangeFields(*range, "range", error);
        rangeFields.integer("start", report.rangeStart);
        rangeFields.integer("end", report.rangeEnd);
    }
    if (const Value* settings = fields.member("settings", Value::Kind::object, "an object"))
        readSettings(*settings, report, error);
    fields.text("state", report.state);
    fields.text("startedAt", report.startedAt);
    fields.text("endedAt", report.endedAt, true);
    fields.objects("frames", [&](const Value& item, const std::string& at, std::string& failure) {
        report.frames.emplace_back();
        readFrame(item, at, report.frames.back(), failure);
    });
    if (const Value* totals = fields.member("totals", Value::Kind::object, "an object")) {
        Fields totalFields(*totals, "totals", error);
        totalFields.integer("frames", report.framesAsked);
        totalFields.integer("completed", report.completed);
        totalFields.integer("failed", report.failed);
        totalFields.number("seconds", report.seconds);
        totalFields.number("meanSeconds", report.meanSeconds);
    }
    // resume may be absent, but once present it must be an object: a null is refused.
    if (document.find("resume") != nullptr) {
        if (const Value* resume = fields.member("resume", Value::Kind::object, "an object")) {
            Fields resumeFields(*resume, "resume", error);
            resumeFields.text("from", report.resumedFrom);
            resumeFields.each("carriedOver", "a list of frames",
                              [&](const Value& item, const std::string& at) {
                                  // Setting error here is what ends each(), since the reader looks
                                  // at the same string.
                                  int frame = 0;
                                  if (Fields::wholeNumber(item, frame))
                                      report.carriedOver.push_back(frame);
                                  else
                                      error = at + " is not a frame";
                              });
        }
    }
    // Field failures reach this point as a bare path and reason and get their opening words here,
    // once; the two early returns above bring their own.
    if (!error.empty()) error = "the field " + error;
    return error.empty();
}

}  // namespace kvt
