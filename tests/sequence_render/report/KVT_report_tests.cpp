// KVT's report and page as it renders, and a resumed call from an earlier report: what the
// files hold, what a resume renders again, and the reports and pages it refuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <fstream>
#include <regex>

#include <nlohmann/json.hpp>

#include "kvt_fixture.h"
#include "report/report_json.h"

#if !defined(_WIN32)
#include <sys/stat.h>
#include <sys/sysmacros.h>
#endif

namespace {

using namespace kvt_test;

class KvtPagesAndResume : public KvtGuards {
  protected:
    std::string path(const char* name) { return (folder_ / name).generic_string(); }
    static std::string read(const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    }
    // Frames 1-4, frame 3 failing for good: a report with 1, 2 and 4 completed.
    void renderAllButFrameThree(const std::string& flags) {
        renderScript = [&](int frame, int) {
            writeLogAfter(1000, frame == 3 ? "Fatal: no licence\n" : "frame completed\n");
        };
        EXPECT_FALSE(kvt("-ef 4 -log \"" + log_ + "\" -ew Fatal -onFailure continue " + flags));
    }
};

// The page is drawn from the report after every attempt: it refreshes while the sequence
// runs, and the final one does not.
TEST_F(KvtPagesAndResume, TheReportPageIsRewrittenWhileRenderingAndFinalAtTheEnd) {
    const std::string page = path("report.html");
    std::vector<std::string> seenWhileRendering;
    renderScript = [&](int frame, int) {
        seenWhileRendering.push_back(read(page));
        writeLogAfter(1000, frame == 3 ? "Fatal: no licence\n" : "frame completed\n");
    };
    EXPECT_FALSE(
        kvt("-ef 4 -log \"" + log_ + "\" -ew Fatal -onFailure continue -rpg \"" + page + "\""));
    ASSERT_EQ(seenWhileRendering.size(), 4u);
    EXPECT_NE(seenWhileRendering[2].find("http-equiv=\"refresh\""), std::string::npos);
    EXPECT_NE(seenWhileRendering[2].find("data-frame=\"2\""), std::string::npos);
    EXPECT_EQ(seenWhileRendering[2].find("data-frame=\"3\""), std::string::npos);
    const std::string last = read(page);
    EXPECT_EQ(last.find("http-equiv=\"refresh\""), std::string::npos);
    EXPECT_NE(last.find("<tr class=\"failed\" data-frame=\"3\">"), std::string::npos);
}

// A resumed call renders only the frames the earlier report does not show completed, says
// so, and records what it carried over and from where (the same file may be both): the
// carried frames' entries whole, the earlier failed attempts, totals over every frame.
TEST_F(KvtPagesAndResume, AResumedCallRendersOnlyWhatTheReportDidNotComplete) {
    const std::string report = path("report.json");
    renderAllButFrameThree("-rp \"" + report + "\"");
    std::ofstream(path("earlier.json")) << read(report);
    clear();
    rendersOf.clear();
    renderScript = [&](int, int) { writeLogAfter(1000, "frame completed\n"); };
    EXPECT_TRUE(run("currentTime 1"));
    clear();
    EXPECT_TRUE(kvt("-ef 4 -log \"" + log_ + "\" -resume \"" + report + "\" -rp \"" + report +
                    "\" -progress true"));
    EXPECT_EQ(rendersOf, (std::map<std::string, int>{{"3", 1}}));
    EXPECT_EQ(lines("info").front(), "KVT: rendering frames 1-4 of " + scene_ + ", log " + log_ +
                                         "; 3 frames carried over from " + report +
                                         ", 1 to render");
    EXPECT_EQ(lines("info")[1], "KVT: frame 3 completed in 5.0 s, 4 of 4 done");
    const nlohmann::json earlier = nlohmann::json::parse(read(path("earlier.json")));
    const nlohmann::json written = nlohmann::json::parse(read(report));
    EXPECT_EQ(written.at("resume"), nlohmann::json({{"from", report}, {"carriedOver", {1, 2, 4}}}));
    ASSERT_EQ(written.at("frames").size(), 4u);
    // the moments stay as they were; the seconds count from this call's start, which may lie
    // a wall-clock second after the earlier call's: every offset moves by that one shift
    const double shift =
        written.at("frames")[0].at("attempts")[0].at("startSeconds").get<double>() -
        earlier.at("frames")[0].at("attempts")[0].at("startSeconds").get<double>();
    const auto unshifted = [shift](nlohmann::json attempts) {
        for (nlohmann::json& attempt : attempts)
            for (const char* key : {"startSeconds", "endSeconds"})
                attempt[key] = attempt.at(key).get<double>() - shift;
        return attempts;
    };
    EXPECT_LE(shift, 0.0);
    for (const int i : {0, 1, 3}) {
        nlohmann::json carried = written.at("frames")[i];
        EXPECT_EQ(carried.at("carried"), true);
        carried.erase("carried");
        carried["attempts"] = unshifted(carried.at("attempts"));
        EXPECT_EQ(carried, earlier.at("frames")[i]);  // whole, its moments as they were
    }
    const nlohmann::json& again = written.at("frames")[2];
    EXPECT_EQ(unshifted(again.at("earlier")), earlier.at("frames")[2].at("attempts"));
    EXPECT_EQ(again.at("attempts").size(), 1u);
    EXPECT_EQ(written.at("totals").at("completed"), 4);
    EXPECT_EQ(written.at("totals").at("carriedOver"), 3);
    EXPECT_EQ(written.at("totals").at("meanSeconds"), 5.0);
    EXPECT_EQ(journalEntries("sleep").size(), 1u);  // one poll; no pause for a carried frame
    // the page counts every frame and draws a bar for each
    clear();
    const std::string page = path("page.html");
    EXPECT_TRUE(run("currentTime 1"));
    EXPECT_TRUE(
        kvt("-ef 4 -log \"" + log_ + "\" -resume \"" + report + "\" -rpg \"" + page + "\""));
    const std::string drawn = read(page);
    for (const char* frame : {"1", "2", "3", "4"})
        EXPECT_NE(drawn.find("<g class=\"bar\" data-frame=\"" + std::string(frame) + "\">"),
                  std::string::npos)
            << frame;
    EXPECT_NE(drawn.find("<strong>4</strong>completed"), std::string::npos);
}

// A report that cannot be read, or one of another scene, is refused before anything is
// removed, saved or rendered.
TEST_F(KvtPagesAndResume, AResumeFromAReportThatDoesNotFitIsRefusedBeforeAnything) {
    const std::string other = path("other.json");
    std::ofstream(other) << R"({"scene": "/elsewhere/other.scene"})";
    const std::string broken = path("broken.json");
    std::ofstream(broken) << "{\"scene\": ";
    renderAllButFrameThree("-rp \"" + path("mine.json") + "\"");
    std::string mine = read(path("mine.json"));
    mine.replace(mine.find("\"scene\":"), 8, "\"scene\":\"/elsewhere/other.scene\",\"was\":");
    mine.replace(mine.find("\"sceneFile\":"), 12, "\"sceneFileWas\":");
    std::ofstream(other, std::ios::trunc) << mine;
    // a detached sequence whose follower still renders it
    const std::string detached = path("detached.json");
    std::string running = read(path("mine.json"));
    running.replace(running.find("\"state\":\"finished\""), 18,
                    "\"state\":\"running\",\"follower\":{\"pid\":1,\"log\":\"f.log\","
                    "\"updatedAt\":\"2026-12-25T00:00:00Z\"}");
    std::ofstream(detached) << running;
    const std::pair<std::string, std::string> cases[] = {
        {detached, detached +
                       " is the report of a detached sequence that still runs: KVT -cancel \"" +
                       detached + "\" ends it first."},
        {path("absent.json"), "cannot read the report " + path("absent.json") + "."},
        {broken, "cannot read the report " + broken +
                     ": not JSON: syntax error while parsing value - unexpected end of input; "
                     "expected '[', '{', or a literal at byte 10."},
        {other,
         other + " is the report of /elsewhere/other.scene, not of this scene (" + scene_ + ")."},
    };
    for (const auto& [report, why] : cases) {
        clear();
        EXPECT_FALSE(kvt("-ef 4 -log \"" + log_ + "\" -resume \"" + report + "\"")) << report;
        EXPECT_EQ(lines("error"), std::vector<std::string>{"Failure Error : KVT -resume: " + why});
        EXPECT_TRUE(journalEntries("remove").empty());
        EXPECT_TRUE(journalEntries("render").empty());
        for (const nlohmann::json& mel : journalEntries("mel"))
            EXPECT_EQ(mel.at("text"), "file -q -sn");
    }
}

// A stop after a failure says which frames were not rendered, in the closing lines and the
// report, and no time is left to wait for.
TEST_F(KvtPagesAndResume, AStopNamesTheFramesNotRendered) {
    const std::string report = path("report.json");
    renderScript = [&](int frame, int) {
        writeLogAfter(1000, frame == 2 ? "Fatal: no licence\n" : "frame completed\n");
    };
    EXPECT_FALSE(
        kvt("-ef 6 -log \"" + log_ + "\" -ew Fatal -progress true -rp \"" + report + "\""));
    EXPECT_EQ(lines("error"),
              std::vector<std::string>{"Failure Error : KVT: 1 frame failed: 2 (error in log: "
                                       "LINE1: Fatal: no licence). Not rendered: 3-6."});
    const std::vector<std::string> info = lines("info");
    ASSERT_EQ(info.size(), 4u);
    EXPECT_EQ(info[2], "KVT: frame 2 failed (error in log) after 1 attempt, 2 of 6 done");
    EXPECT_EQ(info[3].find("; not rendered: 3-6."), info[3].size() - 20) << info[3];
    const nlohmann::json written = nlohmann::json::parse(read(report));
    EXPECT_EQ(written.at("state"), "stopped");
    EXPECT_EQ(written.at("notRendered"), nlohmann::json::parse("[[3, 6]]"));
}

// A log line that is not UTF-8 (a renderer writing Latin-1) reaches the report as U+FFFD, so
// that a strict reader takes the file.
TEST_F(KvtPagesAndResume, ALogLineThatIsNotUtf8StaysValidJson) {
    const std::string report = path("report.json");
    renderScript = [&](int, int) { writeLogAfter(1000, "Fatal: caf\xe9 \xff\n"); };
    EXPECT_FALSE(kvt("-ef 1 -log \"" + log_ + "\" -ew Fatal -rp \"" + report + "\""));
    const nlohmann::json written = nlohmann::json::parse(read(report));  // strict: throws
    EXPECT_EQ(written.at("frames")[0].at("attempts")[0].at("logLines")[0],
              "LINE1: Fatal: caf\xef\xbf\xbd \xef\xbf\xbd");
}

// A log path that names a folder is never removed and never completes: KVT says so at once.
TEST_F(KvtPagesAndResume, ALogThatIsAFolderIsLeftAloneWithAWarning) {
    const std::string folder = path("logs");
    std::filesystem::create_directories(folder);
    EXPECT_FALSE(kvt("-ef 1 -log \"" + folder + "\" -to 20"));
    EXPECT_EQ(lines("warning"),
              std::vector<std::string>{"KVT: the log " + folder +
                                       " is not a file (a folder or a pipe); it is left as it "
                                       "is, and each frame waits until it reports the frame "
                                       "completed."});
    EXPECT_TRUE(std::filesystem::is_directory(folder));
}

// A resumed call trusts only what the report shows to the letter: the same scene file wherever
// the call was started from, a frame completed by its own outcome and its last attempt both,
// and a file that ends.
TEST_F(KvtPagesAndResume, AResumeTrustsOnlyWhatTheReportShows) {
    const std::string report = path("report.json");
    renderAllButFrameThree("-rp \"" + report + "\"");
    std::string mine = read(report);
    // a report of a scene of the same name in another folder
    std::string elsewhere = mine;
    const std::size_t at = elsewhere.find(scene_, elsewhere.find("\"sceneFile\":"));
    ASSERT_NE(at, std::string::npos);
    elsewhere.replace(at, scene_.size(), "/elsewhere/shot.scene");
    std::ofstream(path("elsewhere.json"), std::ios::binary) << elsewhere;
    clear();
    EXPECT_FALSE(kvt("-ef 4 -log \"" + log_ + "\" -resume \"" + path("elsewhere.json") + "\""));
    EXPECT_EQ(lines("error"),
              std::vector<std::string>{"Failure Error : KVT -resume: " + path("elsewhere.json") +
                                       " is the report of /elsewhere/shot.scene, not of this "
                                       "scene (" +
                                       scene_ + ")."});
#if !defined(_WIN32)
    for (const char* device : {"/dev/zero"}) {
        clear();
        EXPECT_FALSE(kvt("-ef 4 -log \"" + log_ + "\" -resume \"" + device + "\""));
        EXPECT_EQ(lines("error"),
                  std::vector<std::string>{"Failure Error : KVT -resume: the report " +
                                           std::string(device) + " is not a file."});
    }
#endif
    // frame 3 claims to be completed while its only attempt failed: it is rendered again
    const std::string claimed = "{\"frame\":3,\"outcome\":\"error in log\"";
    ASSERT_NE(mine.find(claimed), std::string::npos);
    mine.replace(mine.find(claimed), claimed.size(), "{\"frame\":3,\"outcome\":\"completed\"");
    std::ofstream(report, std::ios::binary | std::ios::trunc) << mine;
    clear();
    rendersOf.clear();
    renderScript = [&](int, int) { writeLogAfter(1000, "frame completed\n"); };
    EXPECT_TRUE(run("currentTime 1"));
    EXPECT_TRUE(kvt("-ef 4 -log \"" + log_ + "\" -resume \"" + report + "\""));
    EXPECT_EQ(rendersOf, (std::map<std::string, int>{{"3", 1}}));
}

// A chain of resumes never forgets a completed frame: one that resumes part of the range
// keeps the others as carried over, so that a later resume of the whole range renders none.
TEST_F(KvtPagesAndResume, AChainOfResumesKeepsEveryCompletedFrame) {
    const std::string first = path("first.json"), second = path("second.json");
    renderAllButFrameThree("-rp \"" + first + "\"");
    renderScript = [&](int, int) { writeLogAfter(1000, "frame completed\n"); };
    EXPECT_TRUE(run("currentTime 3"));
    EXPECT_TRUE(
        kvt("-ef 3 -log \"" + log_ + "\" -resume \"" + first + "\" -rp \"" + second + "\""));
    const nlohmann::json resume = nlohmann::json::parse(read(second)).at("resume");
    EXPECT_EQ(resume.at("carriedBeyond"), nlohmann::json({1, 2, 4}));
    rendersOf.clear();
    clear();
    EXPECT_TRUE(run("currentTime 1"));
    EXPECT_TRUE(kvt("-ef 4 -log \"" + log_ + "\" -resume \"" + second + "\""));
    EXPECT_TRUE(rendersOf.empty());
}

// A report or page that would replace the scene, the log or each other is refused before
// anything happens; the paths are compared as files, not as texts.
TEST_F(KvtPagesAndResume, AReportThatWouldReplaceWhatTheCallUsesIsRefused) {
    const std::string sceneAgain = folder_.generic_string() + "/./shot.scene";
    const std::pair<std::string, std::string> cases[] = {
        {"-rp \"" + sceneAgain + "\"", "-report names the scene file itself (" + sceneAgain + ")."},
        {"-rpg \"" + log_ + "\"", "-reportPage names the render log (" + log_ + ")."},
        {"-rp \"" + path("r.json") + "\" -rpg \"" + path("sub/../r.json") + "\"",
         "-report and -reportPage name the same file (" + path("r.json") + ")."},
    };
    for (const auto& [flags, why] : cases) {
        clear();
        EXPECT_FALSE(kvt("-ef 2 -log \"" + log_ + "\" " + flags)) << flags;
        EXPECT_EQ(lines("error"), std::vector<std::string>{"Failure Error : KVT " + why});
        EXPECT_TRUE(journalEntries("remove").empty());
        EXPECT_TRUE(journalEntries("render").empty());
    }
}

#if !defined(_WIN32)
// A report that is a symbolic link is written through to its target; the link stays.
TEST_F(KvtPagesAndResume, ASymlinkedReportIsWrittenThroughToItsTarget) {
    const std::string target = path("real.json"), link = path("link.json");
    std::ofstream(target) << "old";
    std::filesystem::create_symlink(target, link);
    EXPECT_TRUE(kvt("-ef 1 -log \"" + log_ + "\" -rp \"" + link + "\""));
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(nlohmann::json::parse(read(target)).at("state"), "finished");
}

// A report or page that cannot be written is refused before anything renders: a FIFO or a
// device is left as it was, a missing folder is named. One that can no longer be written at
// the end fails the call, with the reason, though every frame rendered.
TEST_F(KvtPagesAndResume, AReportOrPageThatCannotBeWrittenFailsTheCall) {
    const std::string fifo = path("report.json"), device = path("null.page");
    const std::string missing = path("no/such/folder/report.json");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::vector<std::pair<std::string, std::string>> cases = {
        {"-rp \"" + fifo + "\"", "-report cannot be written: cannot write " + fifo +
                                     ": it is a FIFO, not a file; it is left as it was."},
        {"-rp \"" + missing + "\"",
         "-report cannot be written: cannot write " + missing + ": No such file or directory."}};
    if (mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0)  // where the test may (root)
        cases.push_back(
            {"-rpg \"" + device + "\"", "-reportPage cannot be written: cannot write " + device +
                                            ": it is a device, not a file; it is left as it was."});
    for (const auto& [flags, why] : cases) {
        clear();
        EXPECT_FALSE(kvt("-ef 1 -log \"" + log_ + "\" " + flags)) << flags;
        EXPECT_EQ(lines("error"), std::vector<std::string>{"Failure Error : KVT " + why});
        EXPECT_TRUE(journalEntries("render").empty()) << flags;
    }
    EXPECT_EQ(std::filesystem::status(fifo).type(), std::filesystem::file_type::fifo);

    // the report's path taken by a folder while frame 1 renders
    const std::string report = path("late.json");
    renderScript = [&](int, int) {
        std::filesystem::remove(report);
        std::filesystem::create_directory(report);
        writeLogAfter(1000, "frame completed\n");
    };
    clear();
    EXPECT_FALSE(kvt("-ef 2 -log \"" + log_ + "\" -rp \"" + report + "\""));
    EXPECT_EQ(journalEntries("render").size(), 2u);
    const std::string unwritten = "KVT: the report was not written: cannot write " + report +
                                  ": it is a folder, not a file; it is left as it was.";
    EXPECT_EQ(lines("error"), std::vector<std::string>{"Failure Error : " + unwritten});
    EXPECT_EQ(lines("warning").back(), unwritten);
}
#endif

// The whole range of 32-bit frames is counted as it is: 4294967296 frames, none lost to an
// overflow in the report or the progress lines.
TEST_F(KvtPagesAndResume, TheWholeRangeOfFramesIsCountedWithoutOverflow) {
    const std::string report = path("report.json");
    clock_.onSleep = [this](double now) {
        if (now > 5000) session().requestInterrupt();  // after frame -2147483648 completes
    };
    renderScript = [&](int, int) { writeLogAfter(1000, "frame completed\n"); };
    EXPECT_FALSE(kvt("-sf -2147483648 -ef 2147483647 -log \"" + log_ + "\" -progress true -rp \"" +
                     report + "\""));
    ASSERT_GE(lines("info").size(), 2u);
    EXPECT_EQ(lines("info")[1].rfind(
                  "KVT: frame -2147483648 completed in 5.0 s, 1 of 4294967296 done", 0),
              0u)
        << lines("info")[1];
    const nlohmann::json written = nlohmann::json::parse(read(report));
    EXPECT_EQ(written.at("totals").at("frames"), 4294967296LL);
    kvt::RenderRecord readBack;
    std::string error;
    EXPECT_TRUE(kvt::readReport(read(report), readBack, error)) << error;
}

#if defined(BRELT_WITH_PYTHON)
// A script in the host that sets a comma-decimal locale changes no number KVT writes: the
// report stays JSON, a resumed call reads it, and the page's coordinates keep their points.
TEST_F(KvtPagesAndResume, ACommaDecimalLocaleChangesNoNumberWritten) {
    if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr)
        GTEST_SKIP() << "no de_DE.UTF-8 locale here (localedef -i de_DE -f UTF-8 de_DE.UTF-8)";
    std::setlocale(LC_NUMERIC, "C");
    ASSERT_TRUE(run("python \"import locale; locale.setlocale(locale.LC_ALL, 'de_DE.UTF-8')\""));
    ASSERT_EQ(std::string(std::localeconv()->decimal_point), ",");
    const std::string report = path("report.json"), page = path("report.html");
    renderAllButFrameThree("-pi 2.5 -rp \"" + report + "\" -rpg \"" + page + "\"");
    const nlohmann::json written = nlohmann::json::parse(read(report));
    EXPECT_EQ(written.at("settings").at("pollInterval"), 2.5);
    EXPECT_NE(read(report).find("\"pollInterval\":2.5,"), std::string::npos);
    EXPECT_FALSE(std::regex_search(read(page), std::regex("=\"-?[0-9]+,[0-9]")));
    EXPECT_NE(read(page).find("2.5 s"), std::string::npos);  // the poll interval, as text
    clear();
    rendersOf.clear();
    renderScript = [&](int, int) { writeLogAfter(1000, "frame completed\n"); };
    EXPECT_TRUE(run("currentTime 1"));
    EXPECT_TRUE(
        kvt("-ef 4 -log \"" + log_ + "\" -resume \"" + report + "\" -rpg \"" + page + "\""));
    EXPECT_EQ(rendersOf, (std::map<std::string, int>{{"3", 1}}));
    std::setlocale(LC_ALL, "C");
}
#endif

}  // namespace
