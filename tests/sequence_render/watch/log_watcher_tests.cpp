// The render-log watcher on small logs: the report lines and the count, also with the log
// split across the watcher's blocks at every place.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "simple_log_report.h"
#include "test_folder.h"
#include "watch/log_watcher.h"

namespace {

// What one run of the watcher gave: the text it wrote and the number of finds.
struct Scan {
    std::string report;
    // scanStream takes this by reference, so each Scan starts it at zero.
    std::uint64_t hits = 0;
};

// The watcher over `log`, read in blocks of `blockSize`.
Scan scan(const std::string& log, std::size_t blockSize = 1u << 20,
          const std::string& word = "completed") {
    // named files (a temporary file without a name is not to be had everywhere), named after
    // the test so that tests running side by side do not share them
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(test->test_suite_name()) + "." + test->name();
    // The names of parameterised tests hold slashes, as in "Logs/Watcher", which fopen would take
    // for folders that do not exist.
    for (char& c : name)
        if (c == '/') c = '_';
    const std::string base = (testTempFolder() / ("watcher_" + name)).string();
    // Mode "w+b" empties what an earlier scan in the same test left, and its binary side keeps
    // "\r\n" byte for byte, so that columns are the same on every platform.
    std::FILE* input = std::fopen((base + ".log").c_str(), "w+b");
    std::FILE* report = std::fopen((base + ".out").c_str(), "w+b");
    std::fwrite(log.data(), 1, log.size(), input);
    // Going back to the start is also what C requires between writing to a stream and reading from
    // it.
    std::rewind(input);
    Scan result;
    scanStream(input, word, result.hits, report, blockSize);
    std::rewind(report);
    char chunk[256];
    std::size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, report)) > 0) result.report.append(chunk, got);
    // Both files are closed before they are removed, since Windows refuses to remove an open one.
    std::fclose(input);
    std::fclose(report);
    std::remove((base + ".log").c_str());
    std::remove((base + ".out").c_str());
    return result;
}

struct WatcherCase {
    const char* name;
    std::string log;
    const char* report;
    std::uint64_t hits;
    // GoogleTest finds this by argument-dependent lookup and shows the case's name in its messages
    // instead of the raw fields.
    friend void PrintTo(const WatcherCase& tested, std::ostream* out) { *out << tested.name; }
};

class Watcher : public ::testing::TestWithParam<WatcherCase> {};

TEST_P(Watcher, ReportsEveryLineThatHoldsTheWord) {
    const WatcherCase& c = GetParam();
    // The default block of 1 MiB takes any of these logs whole, which tells a plain matching fault
    // from one at a block's edge.
    const Scan whole = scan(c.log);
    EXPECT_EQ(whole.report, c.report);
    EXPECT_EQ(whole.hits, c.hits);
    // the same for every way of cutting the log into blocks
    for (std::size_t block = 1; block <= c.log.size() + 1; ++block) {
        // Block 1 cuts after every byte, and the last size is one more than the log. An empty log
        // still gets one round, with block 1.
        const Scan cut = scan(c.log, block);
        EXPECT_EQ(cut.report, c.report) << "block " << block;
        EXPECT_EQ(cut.hits, c.hits) << "block " << block;
    }
}

// Lines and columns count from 1. In "frame 2 completed, completed" eight characters come before
// the first word, hence column 9; it ends at 17, and after the comma and space the next starts at
// 20. A carriage return does not end a line but is a character of it. The names become parts of
// test names, so they must be unique and hold only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Logs, Watcher,
    ::testing::Values(
        WatcherCase{"Empty", "", "", 0}, WatcherCase{"AtColumnOne", "completed\n", "LINE1: 1\n", 1},
        WatcherCase{"TwoAdjacentCopies", "completedcompleted tail\n", "LINE1: 1,10\n", 2},
        WatcherCase{"SeveralLines",
                    "a\nb\nframe 1 completed\nc\nd\ne\nframe 2 completed, completed\n",
                    "LINE3: 9\nLINE7: 9,20\n", 3},
        WatcherCase{"CapitalsAreOtherWords", "Completed\nCOMPLETED\ncompleteD\n", "", 0},
        WatcherCase{"EmptyLinesCount", "\n\ncompleted\n\n", "LINE3: 1\n", 1},
        WatcherCase{"NoFinalNewline", "x\nthe frame completed", "LINE2: 11\n", 1},
        WatcherCase{"CarriageReturns", "one\r\ntwo completed\r\n\r\ncompleted\r",
                    "LINE2: 5\nLINE4: 1\n", 2},
        WatcherCase{"ALineStillBeingWritten", "frame 1 completed\nframe 2 compl", "LINE1: 9\n", 1},
        WatcherCase{"NoOverlap", "completedcompletedcompleted\n", "LINE1: 1,10,19\n", 3},
        WatcherCase{"WordsInsideWords", "uncompletedness xcompletedx\n", "LINE1: 3,18\n", 2},
        WatcherCase{"LongLines",
                    std::string(300, 'x') + "completed" + std::string(300, 'y') + "\n" +
                        std::string(77, 'z') + "completed\n",
                    "LINE1: 301\nLINE2: 78\n", 2}),
    [](const auto& tested) { return std::string(tested.param.name); });

// In "aaaaa" the finds are at 1 and 3: the one at 2 overlaps the first, and at 5 a single letter
// is left. The small blocks check that the place to go on from survives a cut.
TEST(WatcherWord, OverlappingWordsAreFoundWithoutOverlap) {
    EXPECT_EQ(scan("aaaaa\n", 1u << 20, "aa").report, "LINE1: 1,3\n");
    for (std::size_t block = 1; block < 8; ++block)
        EXPECT_EQ(scan("aaaaa\naa\n", block, "aa").report, "LINE1: 1,3\nLINE2: 1\n");
}

TEST(WatcherWord, AnEmptyWordOrOneWithANewlineIsNeverFound) {
    EXPECT_EQ(scan("abc\n", 1u << 20, "").hits, 0u);
    // The log does hold these bytes, but a match must lie within one line.
    EXPECT_EQ(scan("a\nb\n", 1u << 20, "a\nb").hits, 0u);
}

// scanLog adds to the caller's count rather than setting it: a missing file leaves it at 0, and
// two scans with one find each bring it to 2. The second scan numbers its lines from 1 again.
TEST(WatcherFile, AMissingFileHoldsNothingAndTwoScansReportTwice) {
    std::uint64_t hits = 0;
    scanLog("/nonexistent/render.log", "completed", hits);
    EXPECT_EQ(hits, 0u);

    const std::string path = (testTempFolder() / "watcher_twice.log").string();
    std::FILE* log = std::fopen(path.c_str(), "wb");
    std::fputs("start\nframe 4 completed\n", log);
    // Closing flushes the buffered text, so the scans find it in the file.
    std::fclose(log);
    ::testing::internal::CaptureStdout();
    scanLog(path, "completed", hits);
    scanLog(path, "completed", hits);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "LINE2: 9\nLINE2: 9\n");
    EXPECT_EQ(hits, 2u);
    std::remove(path.c_str());
}

}  // namespace

namespace {

// Logs made of the word's own letters, line ends and noise, so that near misses abound, in
// sizes that reach the watcher's wide paths, cut into blocks of every size class.
TEST(WatcherAgainstASimpleReading, AgreesOnRandomLogs) {
    // The fixed seed makes every run build the same logs, so the round and block in a failure
    // message are enough to repeat it. The unsigned arithmetic wraps by definition.
    std::uint32_t seed = 12345;
    auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    const std::string alphabet = "completed\n\rx ";
    for (int round = 0; round < 300; ++round) {
        std::string log;
        const std::size_t size = next() % 3000;
        // The last step may add the whole word, so a log can end up to 8 bytes past `size`; a size
        // of 0 leaves it empty.
        while (log.size() < size) {
            if (next() % 7 == 0)
                log += "completed";
            else
                log += alphabet[next() % alphabet.size()];
        }
        const LogReport expected = simpleLogReport(log, "completed");
        // One byte, the word's own length, both sides of 64, and a block larger than any of these
        // logs.
        for (std::size_t block : {std::size_t{1}, std::size_t{9}, std::size_t{63}, std::size_t{64},
                                  std::size_t{65}, std::size_t{200}, std::size_t{1} << 20}) {
            const Scan actual = scan(log, block);
            ASSERT_EQ(actual.report, expected.lines) << "round " << round << " block " << block;
            ASSERT_EQ(actual.hits, expected.hits) << "round " << round << " block " << block;
        }
    }
}

}  // namespace

namespace {

// Error words looked for in the same pass as the completion word: each one's first line, and
// the completion word's report unchanged by them, in blocks of every size class.
TEST(WatcherAgainstASimpleReading, WatchedWordsAgreeOnRandomLogs) {
    std::uint32_t seed = 777;
    auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    const std::string alphabet = "completedEror:Ftal\n\rx ";
    // "leted" lies inside the completion word, so both must be found in the same bytes. The last
    // two can never match within a line, and their expected result is {0, 0}.
    const std::vector<std::string> watched = {"Error:", "Fatal", "leted", "a\nb", ""};
    for (int round = 0; round < 300; ++round) {
        std::string log;
        const std::size_t size = next() % 3000;
        while (log.size() < size) {
            const std::uint32_t pick = next() % 40;
            // Three picks in forty put a whole word first; the letter below is added each time, so
            // the loop always moves on.
            log += pick == 0 ? "completed" : pick == 1 ? "Error:" : pick == 2 ? "Fatal" : "";
            log += alphabet[next() % alphabet.size()];
        }
        const LogReport expected = simpleLogReport(log, "completed");
        for (std::size_t block : {std::size_t{1}, std::size_t{9}, std::size_t{64}, std::size_t{65},
                                  std::size_t{1} << 20}) {
            std::uint64_t hits = 0;
            std::string report;
            const std::string completion = "completed";  // the scanner keeps a reference
            LineScanner scanner(completion, hits, nullptr);
            scanner.watch(watched);
            // The length of "completed", the longest word here: the scanner may not ask for more
            // than this to be kept between blocks.
            const std::size_t carry = 9;
            std::size_t offset = 0, held = 0;
            std::string buffer;
            while (offset < log.size() || held > 0) {
                const std::size_t take = std::min(block, log.size() - offset);
                // The tail that the scanner did not take goes in front of the next piece. If it
                // took 5 of 9 bytes, the last 4 are handed over again, followed by new ones.
                buffer = buffer.substr(buffer.size() - held) + log.substr(offset, take);
                offset += take;
                const bool more = offset < log.size();
                // scan returns how many bytes it is done with; `more` tells it whether others will
                // follow.
                held = buffer.size() - scanner.scan(buffer.data(), buffer.size(), more);
                if (!more) break;
                ASSERT_LE(held, carry);
            }
            // Called once after the last piece, and before any result is read.
            scanner.finish();
            ASSERT_EQ(hits, expected.hits) << "round " << round << " block " << block;
            // Results stand in the order of `watched`, each a line number and the offset of that
            // line's start in the whole log, not in the buffer: "Fatal" in "x\nFatal" gives {2,
            // 2}.
            for (std::size_t w = 0; w < watched.size(); ++w)
                ASSERT_EQ(scanner.watchedLines[w], firstLineHolding(log, watched[w]))
                    << "round " << round << " block " << block << " word " << watched[w];
        }
    }
}

}  // namespace
