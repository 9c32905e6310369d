// The report's JSON read back without a host: what JSON refuses, and every field it checks.
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include <nlohmann/json.hpp>

#include "report/render_record.h"
#include "report/report_json.h"
#include "report/report_schema.h"
#include "written_report.h"

namespace {

// The reader refuses what JSON refuses, saying where; a number no double holds is refused too.
TEST(ReportJson, RefusesWhatJsonRefusesWithTheByteOffset) {
    const std::pair<const char*, const char*> refused[] = {
        {"", "at byte 0"},
        {"{\"a\": 1", "at byte 7"},
        {"[1,]", "at byte 3"},
        {"\"tab\there\"", "at byte 4"},
        {"{} {}", "at byte 3"},
        {"[01]", "at byte 2"},
        {"\"\\ud800\"", "at byte 7"},
        {"[1e400]", "a number too large"},
    };
    for (const auto& [text, where] : refused) {
        kvt::RenderRecord record;
        std::string error;
        EXPECT_FALSE(kvt::readReport(text, record, error)) << text;
        EXPECT_EQ(error.rfind("not JSON: ", 0), 0u) << error;
        EXPECT_NE(error.find(where), std::string::npos) << text << ": " << error;
    }
}

TEST(ReportReader, ReadsBackWhatKvtWrites) {
    kvt::RenderRecord report;
    std::string error;
    // Asserted rather than expected, since the checks below rely on a record that was read in
    // full.
    ASSERT_TRUE(
        kvt::readReport(writtenReport("finished", "shot.scene", "LINE2: Error: x"), report, error))
        << error;
    EXPECT_EQ(report.scene, "shot.scene");
    EXPECT_EQ(report.lastFrame, 3);
    EXPECT_EQ(report.settings.timeout, 30);
    EXPECT_EQ(report.settings.errorWords, std::vector<std::string>{"Error:"});
    // The size is asserted first because the next lines index frames[1].
    ASSERT_EQ(report.frames.size(), 3u);
    EXPECT_EQ(report.frames[1].outcome(), kvt::Outcome::errorInLog);
    EXPECT_EQ(report.frames[1].attempts[0].logLines, std::vector<std::string>{"LINE2: Error: x"});
    EXPECT_EQ(report.failed().size(), 1u);
    EXPECT_EQ(report.startedAt(), "2027-01-15T08:00:00Z");
}

TEST(ReportReader, AFieldMissingOrOfTheWrongKindIsNamed) {
    const std::string good = writtenReport("finished", "shot.scene", "x");
    // Each case holds the text to find, its replacement and the exact error. The searches depend
    // on the writer putting no spaces around colons and commas. The fourth case drops an outcome
    // key and keeps the logLines after it; the last renames a key, so the original one is missing.
    const std::pair<std::pair<std::string, std::string>, const char*> cases[] = {
        {{"\"scene\":\"shot.scene\"", "\"scene\":7"}, "the field scene is missing or not a string"},
        {{"\"retries\":1", "\"retries\":1.5"},
         "the field settings.retries is missing or not a whole number"},
        {{"\"frame\":2", "\"frame\":\"2\""},
         "the field frames[1].frame is missing or not a whole number"},
        {{"\"outcome\":\"error in log\",\"logLines\"", "\"logLines\""},
         "the field frames[1].attempts[0].outcome is missing or not a string"},
        {{"\"totals\"", "\"sums\""}, "the field totals is missing or not an object"},
    };
    for (const auto& [change, why] : cases) {
        std::string broken = good;
        const std::size_t at = broken.find(change.first);
        // Without this stop, a change in the written text would make replace() throw on npos
        // instead of showing which case no longer matches.
        ASSERT_NE(at, std::string::npos) << change.first;
        broken.replace(at, change.first.size(), change.second);
        kvt::RenderRecord report;
        std::string error;
        EXPECT_FALSE(kvt::readReport(broken, report, error)) << change.second;
        EXPECT_EQ(error, why);
    }
    kvt::RenderRecord report;
    std::string error;
    // An empty array is valid JSON, so the error begins "not a report" and not "not JSON".
    EXPECT_FALSE(kvt::readReport("[]", report, error));
    EXPECT_EQ(error, "not a report: the document is not an object");
}

// A report with every field KVT writes: a farm, a resume with an earlier attempt, a follower,
// listed frames, frames never rendered and a farm task's job.
std::string everyField() {
    kvt::Settings settings;
    settings.farm.scheduler = "slurm";
    settings.farm.partition = "gpu";
    settings.farm.maxRunning = 2;
    settings.farm.taskCommand = {"render", "{frame}"};
    settings.hasStartFrame = true;
    kvt::RenderRecord record(settings, 1800000000.0);
    record.scene = "shot.scene";
    record.sceneFile = "/shots/shot.scene";
    record.log = "render.{frame}.log";
    record.firstFrame = 1;
    record.lastFrame = 4;
    // The listed frames are divided among the record's parts below: 1 is carried over, 2 is tried
    // and 4 is never rendered. Frame 3 is inside the range but not listed.
    record.listed = {1, 2, 4};
    record.detached = true;
    record.followerPid = 42;
    record.followerLog = "report.json.follower.log";
    record.updatedAt = 1800000010.0;
    record.resumedFrom = "earlier.json";
    // Frame 9 lies outside the range 1 to 4, unlike the carried frame 1.
    record.carriedBeyond = {9};
    record.notRendered = {{4, 4}};
    kvt::FrameRecord carried;
    carried.frame = 1;
    carried.carried = true;
    carried.attempts.emplace_back();
    record.carriedOver.push_back(carried);
    kvt::FrameRecord tried;
    tried.frame = 2;
    tried.log = "render.2.log";
    kvt::Attempt attempt;
    attempt.job = "57_2";
    attempt.reason = "FAILED";
    attempt.outcome = kvt::Outcome::taskEnded;
    tried.attempts.push_back(attempt);
    record.frames.push_back(tried);
    // Keyed by frame number, so this attempt belongs to the tried frame 2 and gives the report an
    // "earlier" list to write.
    record.earlierAttempts[2] = {attempt};
    return kvt::reportJson(record);
}

// Turns a readable path into a JSON pointer: "frames[1].job" becomes "frames/1]/job", then loses
// the bracket and gains a leading slash, "/frames/1/job". The path must not be empty, because "/"
// names a member with an empty key and not the root.
nlohmann::json::json_pointer pointerOf(std::string path) {
    std::string pointer;
    for (char& c : path)
        if (c == '.' || c == '[') c = '/';
    for (char c : path)
        if (c != ']') pointer += c;
    return nlohmann::json::json_pointer("/" + pointer);
}

// The path of a schema row's first instance in `report` ("frames[1].attempts[0].job"), each
// list's entries tried in order; empty when no entry holds it.
std::string firstPath(const nlohmann::json& report, const std::string& within,
                      const std::string& name) {
    // Each call fills in the first "[]" only and recurses for the rest: "frames[].attempts[]"
    // becomes "frames[0].attempts[]", then "frames[0].attempts[0]". With no brackets left, the
    // path is looked up as it stands.
    const std::size_t list = within.find("[]");
    if (list == std::string::npos) {
        const std::string path = within.empty() ? name : within + "." + name;
        return report.contains(pointerOf(path)) ? path : "";
    }
    // Three entries suffice for the lists everyField() builds; an index past the end of a list is
    // simply not contained, so shorter lists need no check.
    for (int i = 0; i < 3; ++i) {
        const std::string found = firstPath(
            report,
            within.substr(0, list) + "[" + std::to_string(i) + "]" + within.substr(list + 2), name);
        if (!found.empty()) return found;
    }
    return "";
}

// The writer writes exactly the schema's fields, and the reader refuses a report without a
// field the schema says it must have, naming it, and reads one without any other.
TEST(ReportSchema, TheWriterWritesItsFieldsAndTheReaderRequiresWhatItSays) {
    const nlohmann::json report = nlohmann::json::parse(everyField());
    std::set<std::string> written;
    // A std::function, captured by reference, lets the lambda call itself by name.
    const std::function<void(const nlohmann::json&, const std::string&)> walk =
        [&](const nlohmann::json& value, const std::string& within) {
            // Only objects inside an array are entered here, so a list of plain numbers or strings
            // adds nothing beyond its own name. Earlier attempts are filed under
            // "frames[].attempts[]", as the schema has no separate rows for them.
            for (const nlohmann::json& item : value)
                if (value.is_array() && item.is_object())
                    walk(item,
                         within == "frames[].earlier" ? "frames[].attempts[]" : within + "[]");
            if (!value.is_object()) return;
            for (const auto& [name, member] : value.items()) {
                // The key is the enclosing path, a slash and the name, as in
                // "frames[].attempts[]/job"; a top-level field has nothing before the slash. A
                // set, because the same field recurs in each entry of a list.
                written.insert(within + "/" + name);
                walk(member, within.empty() ? name : within + "." + name);
            }
        };
    walk(report, "");
    std::set<std::string> declared;
    for (const kvt::schema::Field* field : kvt::schema::kFields)
        declared.insert(std::string(field->within) + "/" + field->name);
    // Equality works both ways: it fails on a written field the schema lacks and on a schema field
    // the report does not contain. A field added to the schema therefore needs a value in
    // everyField() too.
    EXPECT_EQ(written, declared);

    for (const kvt::schema::Field* field : kvt::schema::kFields) {
        const std::string path = firstPath(report, field->within, field->name);
        // The comparison above does not end the test when it fails, so a field without an instance
        // must be stopped here, before its empty path reaches pointerOf().
        ASSERT_FALSE(path.empty()) << field->within << "/" << field->name;
        nlohmann::json without = report;
        // The erase is done on a fresh copy, through the parent object, so that exactly one
        // instance of one field is missing in each pass.
        without[pointerOf(path).parent_pointer()].erase(field->name);
        kvt::RenderRecord read;
        std::string error;
        // A nullable field counts as needed: its key has to be present even where its value may be
        // null.
        const bool needed = field->presence == kvt::schema::Presence::required ||
                            field->presence == kvt::schema::Presence::nullable;
        EXPECT_EQ(kvt::readReport(without.dump(), read, error), !needed) << path << ": " << error;
        if (needed) {
            // Only the start is compared, since the ending varies with the kind of the field, "a
            // string" or "a whole number" for example. The path carries real indexes, so the error
            // must point at the very entry that was changed.
            EXPECT_EQ(error.rfind("the field " + path + " is missing or not ", 0), 0u) << error;
        }
    }
}

}  // namespace
