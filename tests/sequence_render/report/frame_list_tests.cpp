// KVT -frames: a list of frames instead of a range, read, refused, rendered and reported.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "kvt_fixture.h"
#include "report/frame_list.h"

namespace {

using kvt_test::KvtTest;

struct ListCase {
    const char* name;
    const char* text;
    std::vector<int> frames;  // empty: refused
    // GoogleTest finds this by argument-dependent lookup and uses it to show the parameter, so a
    // failing case prints its name instead of the raw bytes of the struct.
    friend void PrintTo(const ListCase& tested, std::ostream* out) { *out << tested.name; }
};

class FrameList : public ::testing::TestWithParam<ListCase> {};

TEST_P(FrameList, ReadsTheFramesAscendingOnceEach) {
    const ListCase& c = GetParam();
    std::vector<int> frames;
    std::string why;
    // The third argument pair matters here: 20 is the most frames a list may hold, which is why
    // "1-21", 21 frames, is refused while "30-36x2" passes although its numbers exceed 20.
    EXPECT_EQ(kvt::readFrameList(c.text, 20, frames, why), !c.frames.empty()) << why;
    if (c.frames.empty()) {
        // A refusal has to explain itself; what is left in frames after one is not checked.
        EXPECT_FALSE(why.empty());
    } else {
        EXPECT_EQ(frames, c.frames);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Kvt, FrameList,
    ::testing::ValuesIn(std::vector<ListCase>{
        {"RangesFramesAndSteps", "1-3,20,30-36x2", {1, 2, 3, 20, 30, 32, 34, 36}},
        {"AStepThatOvershootsStopsBefore", "1-6x4", {1, 5}},
        {"AnyOrderAndRepeats", "9, 2 ,2-3", {2, 3, 9}},
        {"NegativeFrames", "-3--1,-7", {-7, -3, -2, -1}},
        {"TheWidestFrames", "-2147483648,2147483647", {-2147483648, 2147483647}},
        {"Empty", " ", {}},
        {"AnEmptyItem", "1,,2", {}},
        {"Downwards", "10-1", {}},
        {"AZeroStep", "1-10x0", {}},
        {"AStepWithoutARange", "5x2", {}},
        {"Words", "one", {}},
        {"BeyondThirtyTwoBits", "2147483648", {}},
        {"MoreThanAllowed", "1-21", {}},
    }),
    CaseName());

class KvtFrames : public KvtTest {
  protected:
    // Gives the texts of the journal entries under one operation, in journal order; at() throws on
    // an entry without a text, which fails the test.
    std::vector<std::string> lines(const char* op) {
        std::vector<std::string> texts;
        for (const nlohmann::json& entry : journalEntries(op)) texts.push_back(entry.at("text"));
        return texts;
    }
    std::vector<std::string> moves() {
        std::vector<std::string> texts;
        // rfind with position 0 can match at the start alone, so this keeps the commands that
        // begin with a time change and drops other MEL.
        for (const std::string& text : lines("mel"))
            if (text.rfind("currentTime -e", 0) == 0) texts.push_back(text);
        return texts;
    }
};

TEST_F(KvtFrames, RendersExactlyTheListedFramesInOrderAndReportsThem) {
    const std::string report = (folder_ / "report.json").generic_string();
    EXPECT_TRUE(
        kvt("-frames \"2,5-9x2\" -log \"" + log_ + "\" -progress true -rp \"" + report + "\""));
    // "5-9x2" gives 5, 7 and 9 after the 2. The fifth move, to 10, belongs to no listed frame, and
    // the render counts below confirm that 10 is not rendered.
    EXPECT_EQ(moves(), (std::vector<std::string>{"currentTime -e 2;", "currentTime -e 5;",
                                                 "currentTime -e 7;", "currentTime -e 9;",
                                                 "currentTime -e 10;"}));
    // Comparing the whole map catches a frame rendered twice as well as one that was not listed,
    // such as 6.
    EXPECT_EQ(rendersOf, (std::map<std::string, int>{{"2", 1}, {"5", 1}, {"7", 1}, {"9", 1}}));
    const std::vector<std::string> info = lines("info");
    ASSERT_FALSE(info.empty());
    EXPECT_EQ(info.front().rfind("KVT: rendering 4 listed frames from 2 to 9 of ", 0), 0u)
        << info.front();
    EXPECT_NE(info[1].find("1 of 4 done"), std::string::npos) << info[1];
    const nlohmann::json written = nlohmann::json::parse(std::ifstream(report));
    EXPECT_EQ(written.at("listed"), nlohmann::json::parse("[2, 5, 7, 9]"));
    // For a list, the range holds its smallest and largest frame, so it also spans frames like 3
    // that were not asked for; "listed" tells which ones were.
    EXPECT_EQ(written.at("range"), nlohmann::json::parse(R"({"start": 2, "end": 9})"));
    EXPECT_EQ(written.at("totals").at("frames"), 4);
}

TEST_F(KvtFrames, AStopNamesTheListedFramesNotRendered) {
    // The list expands to 1, 3, 5, 7, 8. Frame 3 logs the word given to -ew, so 1 is done, 3 fails
    // and the other three are left; neighbours 7 and 8 are joined as "7-8" while 5 stands alone.
    renderScript = [&](int frame, int) {
        writeLogAfter(1000, frame == 3 ? "Fatal: no licence\n" : "frame completed\n");
    };
    EXPECT_FALSE(kvt("-frames \"1-7x2,8\" -log \"" + log_ + "\" -ew Fatal"));
    EXPECT_EQ(lines("error"),
              std::vector<std::string>{"Failure Error : KVT: 1 frame failed: 3 (error in log: "
                                       "LINE1: Fatal: no licence). Not rendered: 5, 7-8."});
}

TEST_F(KvtFrames, AListThatCannotBeReadOrClashesWithARangeIsRefusedBeforeAnything) {
    // The loop variable is a std::string, not a const char*, so that the flags can be joined with
    // + below.
    for (const std::string flags :
         {"-frames \"1-10,\"", "-frames \"\"", "-frames 1-5 -ef 5", "-frames 1-5 -sf 1"}) {
        // Exactly one error is expected per set of flags, so entries of the previous pass must not
        // be counted again.
        clear();
        EXPECT_FALSE(kvt(flags + " -log \"" + log_ + "\"")) << flags;
        ASSERT_EQ(lines("error").size(), 1u) << flags;
        EXPECT_EQ(lines("error").front().rfind("Failure Error : KVT -frames ", 0), 0u)
            << lines("error").front();
        // An unusable list must be refused before a removal is journalled.
        EXPECT_TRUE(journalEntries("remove").empty()) << flags;
    }
}

}  // namespace
