// The report's JSON read back without a host: what JSON refuses, and every field it checks.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "report/render_record.h"
#include "report/report_json.h"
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
        // With a start position of 0, rfind can match only at the very front, so this pins the
        // message's prefix, while the next check leaves the wording around the offset free.
        EXPECT_EQ(error.rfind("not JSON: ", 0), 0u) << error;
        EXPECT_NE(error.find(where), std::string::npos) << text << ": " << error;
    }
}

TEST(ReportReader, ReadsBackWhatKvtWrites) {
    kvt::RenderRecord report;
    std::string error;
    ASSERT_TRUE(
        kvt::readReport(writtenReport("finished", "shot.scene", "LINE2: Error: x"), report, error))
        << error;
    EXPECT_EQ(report.scene, "shot.scene");
    EXPECT_EQ(report.lastFrame, 3);
    EXPECT_EQ(report.settings.timeout, 30);
    EXPECT_EQ(report.settings.errorWords, std::vector<std::string>{"Error:"});
    ASSERT_EQ(report.frames.size(), 3u);
    // Index 1 is frame 2, the one frame writtenReport gives an error outcome and a log line;
    // frames 1 and 3 completed, hence a single entry in failed().
    EXPECT_EQ(report.frames[1].outcome(), kvt::Outcome::errorInLog);
    EXPECT_EQ(report.frames[1].attempts[0].logLines, std::vector<std::string>{"LINE2: Error: x"});
    EXPECT_EQ(report.failed().size(), 1u);
    EXPECT_EQ(report.startedAt(), "2027-01-15T08:00:00Z");
}

TEST(ReportReader, AFieldMissingOrOfTheWrongKindIsNamed) {
    const std::string good = writtenReport("finished", "shot.scene", "x");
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
        // Each change must hit text the writer really produced, without spaces and with its fields
        // in this order. If the writer's layout changes, the case stops here instead of reading an
        // unbroken report.
        ASSERT_NE(at, std::string::npos) << change.first;
        broken.replace(at, change.first.size(), change.second);
        kvt::RenderRecord report;
        std::string error;
        EXPECT_FALSE(kvt::readReport(broken, report, error)) << change.second;
        // The whole message is compared, path included, and list positions in it count from zero:
        // frame 2 is named frames[1].
        EXPECT_EQ(error, why);
    }
    kvt::RenderRecord report;
    std::string error;
    // An empty array is valid JSON, so it gets past the parser and is refused for its kind,
    // without the "not JSON: " prefix.
    EXPECT_FALSE(kvt::readReport("[]", report, error));
    EXPECT_EQ(error, "not a report: the document is not an object");
}

}  // namespace
