// KVT's frame loop with none of its guards: texts, order and virtual moments of every host
// command, sleep, removal and render.
#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

#include "kvt_fixture.h"

namespace {

using namespace kvt_test;

TEST_F(KvtTest, OneFrameRendersAndWaitsOnce) {
    // The loop starts at the current frame, so this picks the first frame to render. The clear()
    // after it keeps this step out of the timeline.
    EXPECT_TRUE(run("currentTime 7"));
    clear();
    EXPECT_TRUE(kvt("-endFrame 7 -logPath \"" + log_ + "\""));
    Lines expected{mel("currentTime -q")};
    append(expected, frameStart("7", 0));
    // After the last frame the time still moves on by one. The loop then asks for the current time
    // again, finds 8 beyond the end frame 7, and finishes without another wait.
    append(expected, {sleepAt(0), mel("currentTime -e 8;"), mel("currentTime -q"), kFinish});
    EXPECT_EQ(timeline(), expected);
    EXPECT_EQ(reports_, "LINE1: 19\n");
    EXPECT_EQ(transcript(), "// Result: KTV Finish! \n\n");
    clear();
    // The call leaves its traces in the scene: the time is one past the end, and the render range
    // is still the single frame 7.
    EXPECT_TRUE(
        run("currentTime -q; getAttr defaultRenderGlobals.startFrame; "
            "getAttr defaultRenderGlobals.endFrame"));
    EXPECT_EQ(transcript(), "// Result: 8\n// Result: 7\n// Result: 7\n");
}

TEST_F(KvtTest, SeveralFramesInOrderWithTheirWaitsAndAnnouncements) {
    renderMilliseconds = 7000;  // found by the second poll of each frame
    // The 99 given with -s has no effect here: rendering begins at the current frame, 1.
    EXPECT_TRUE(kvt("-s 99 -ef 3 -log \"" + log_ + "\""));
    Lines expected{mel("currentTime -q")};
    append(expected, frameStart("1", 0));
    // A wait comes before each look at the log. At 5000 the render of 7000 is not done, at 10000
    // it is. Then the next frame is announced and one more wait of 5000 follows, so frame 2 starts
    // at 15000.
    append(expected,
           {sleepAt(0), sleepAt(5000), mel("currentTime -e 2;"), mel("currentTime -q"),
            mel("print(\"Starting Rendering Frame \" + `currentTime -q`)"), sleepAt(10000)});
    append(expected, frameStart("2", 15000));
    append(expected,
           {sleepAt(15000), sleepAt(20000), mel("currentTime -e 3;"), mel("currentTime -q"),
            mel("print(\"Starting Rendering Frame \" + `currentTime -q`)"), sleepAt(25000)});
    append(expected, frameStart("3", 30000));
    // The last frame has neither an announcement nor the extra wait.
    append(expected, {sleepAt(30000), sleepAt(35000), mel("currentTime -e 4;"),
                      mel("currentTime -q"), kFinish});
    EXPECT_EQ(timeline(), expected);
    EXPECT_EQ(reports_, "LINE1: 19\nLINE1: 19\nLINE1: 19\n");
    EXPECT_EQ(transcript(),
              "Starting Rendering Frame 2Starting Rendering Frame 3\n// Result: KTV Finish! \n\n");
    std::ifstream saved(scene_);
    std::string contents((std::istreambuf_iterator<char>(saved)), std::istreambuf_iterator<char>());
    EXPECT_NE(contents.find("\"startFrame\" i 3\n"),
              std::string::npos);  // saved with the last range
}

// With or without a log: a call that renders nothing needs none to wait on.
TEST_F(KvtTest, ACurrentFramePastTheEndDoesNothing) {
    // The current frame 5 is already past the end frame 4, so the loop body never runs: the time
    // is asked once, nothing is saved or rendered, and the missing log is not reported.
    for (const std::string& log : {" -log \"" + log_ + "\"", std::string()}) {
        EXPECT_TRUE(run("currentTime 5"));
        clear();
        EXPECT_TRUE(kvt("-ef 4" + log)) << transcript();
        EXPECT_EQ(timeline(), (Lines{mel("currentTime -q"), kFinish})) << log;
        EXPECT_EQ(transcript(), "// Result: KTV Finish! \n\n");
        EXPECT_FALSE(std::filesystem::exists(scene_));
    }
}

TEST_F(KvtTest, AStaleLogIsDeletedBeforeTheRenderStarts) {
    // This old log already says that frame 1 is completed. Left in place, it would end the wait at
    // the first poll, at 5000, although the render takes until 6000.
    std::ofstream(log_) << "render of frame 1 completed\n";
    renderMilliseconds = 6000;
    EXPECT_TRUE(kvt("-ef 1 -log \"" + log_ + "\""));
    const Lines t = timeline();
    EXPECT_EQ(
        std::count(t.begin(), t.end(), sleepAt(0)) + std::count(t.begin(), t.end(), sleepAt(5000)),
        2);  // the first poll found nothing
}

TEST_F(KvtTest, ALogNeverWrittenWaitsUntilAnInterrupt) {
    // With -1 the simulated render never writes its log, so the wait has no end of its own.
    renderMilliseconds = -1;
    // The interrupt is requested from inside the sleep, as the test has no other way to act while
    // the call is waiting.
    clock_.onSleep = [this](double now) {
        if (now >= 60000) session().requestInterrupt();
    };
    EXPECT_FALSE(kvt("-ef 2 -log \"" + log_ + "\""));
    EXPECT_EQ(
        timeline().back(),
        R"({"op":"error","text":"Failure Error : KVT interrupted; frame 1 is unfinished.","via":"MPxCommand"})");
    const Lines t = timeline();
    EXPECT_EQ(
        std::count_if(t.begin(), t.end(),
                      [](const std::string& l) { return l.rfind(R"({"op":"sleep")", 0) == 0; }),
        12);  // a poll every 5 seconds until the interrupt at 60
    // An interrupted frame is not reported as finished, and the session must not be left marked as
    // computing.
    EXPECT_EQ(reports_, "");
    EXPECT_FALSE(session().computing());
}

// A log path that names a folder or a pipe is not removed and not read: the call waits, as
// for a log never written, and the folder or pipe is left as it was.
TEST_F(KvtTest, ALogPathThatIsNoFileIsLeftAlone) {
    // The same checks run for a folder and, where the system has them, for a named pipe. Opening a
    // pipe to read blocks until someone writes to it, so a call that tried would hang this test.
    std::vector<std::filesystem::path> paths = {folder_ / "a folder"};
    std::filesystem::create_directory(paths.back());
#if !defined(_WIN32)
    paths.push_back(folder_ / "a pipe");
    ASSERT_EQ(mkfifo(paths.back().c_str(), 0600), 0);
#endif
    for (const std::filesystem::path& path : paths) {
        SCOPED_TRACE(path.generic_string());
        clear();
        renderMilliseconds = -1;
        clock_.onSleep = [this](double now) {
            if (now >= 20000) session().requestInterrupt();
        };
        EXPECT_FALSE(kvt("-ef 1 -log \"" + path.generic_string() + "\""));
        EXPECT_TRUE(journalEntries("remove").empty());
        // symlink_status looks at the path itself without opening it, which would block on the
        // pipe. The path must still exist and be of its old kind.
        const auto kind = std::filesystem::symlink_status(path).type();
        EXPECT_TRUE(kind == std::filesystem::file_type::directory ||
                    kind == std::filesystem::file_type::fifo);
        EXPECT_EQ(journalEntries("error").back().at("text"),
                  "Failure Error : KVT interrupted; frame 1 is unfinished.");
    }
}

// Two frames, -3 and -2, are rendered and the time ends at -1. The signs must survive in every
// text built from a frame number.
TEST_F(KvtTest, NegativeAndFiveDigitFramesAreWrittenInFull) {
    EXPECT_TRUE(run("currentTime -3"));
    clear();
    EXPECT_TRUE(kvt("-ef -2 -log \"" + log_ + "\""));
    const Lines t = timeline();
    for (const char* text : {"setAttr \"defaultRenderGlobals.startFrame\" -3", "currentTime -e -2;",
                             "setAttr \"defaultRenderGlobals.endFrame\" -2", "currentTime -e -1;"})
        EXPECT_NE(std::find(t.begin(), t.end(), mel(text)), t.end()) << text;

    // The same with five digits: no digit is cut off, and the step past the end gives 12346.
    EXPECT_TRUE(run("currentTime 12345"));
    clear();
    EXPECT_TRUE(kvt("-ef 12345 -log \"" + log_ + "\""));
    const Lines big = timeline();
    EXPECT_NE(
        std::find(big.begin(), big.end(), mel("setAttr \"defaultRenderGlobals.startFrame\" 12345")),
        big.end());
    EXPECT_NE(std::find(big.begin(), big.end(), mel("currentTime -e 12346;")), big.end());
}

// The refusal comes before any host command, so the error is the only line in the timeline,
// without even a question for the current time. In the second case -ef is followed directly by
// another flag, which must not be taken for its value.
TEST_F(KvtTest, ACallWithoutAWholeEndFrameIsRefused) {
    const std::pair<const char*, const char*> cases[] = {
        {"-log render.log", "needs -endFrame (-ef) with the last frame to render."},
        {"-ef -log render.log", "-endFrame takes a whole frame number, the last frame to render."},
        {"-ef last", "-endFrame takes a whole frame number, the last frame to render."},
        {"-ef 1.5 -log render.log",
         "-endFrame takes a whole frame number, the last frame to render."},
    };
    for (const auto& [flags, why] : cases) {
        clear();
        EXPECT_FALSE(kvt(flags));
        EXPECT_EQ(timeline(), (Lines{R"({"op":"error","text":"Failure Error : KVT )" +
                                     std::string(why) + R"(","via":"MPxCommand"})"}))
            << flags;
    }
}

// A raw quote in the path would close the string inside the batchRender text early, and the rest
// of the name would be read as MEL. The path therefore has to be escaped in the command and still
// reach the renderer unchanged.
TEST_F(KvtTest, TheScenePathCannotChangeTheRenderCommand) {
#if defined(_WIN32)
    GTEST_SKIP() << "Windows file names cannot hold a double quote";
#endif
    const std::string odd = (folder_ / "we\"ird\\name.scene").generic_string();
    // jsonString supplies the escapes for the quote and the backslash, which MEL reads the same
    // way. Its outer quotes are cut off by substr, since the command text has its own.
    EXPECT_TRUE(run("file -rename \"" +
                    hostsim::jsonString(odd).substr(1, hostsim::jsonString(odd).size() - 2) +
                    "\""));
    clear();
    EXPECT_TRUE(kvt("-ef 1 -log \"" + log_ + "\""));
    const Lines t = timeline();
    EXPECT_NE(std::find(t.begin(), t.end(), mel("batchRender -f \"DIR/we\\\"ird\\\\name.scene\"")),
              t.end());
    // This is a journal line, so its escapes are JSON's: the scene the renderer got is
    // we"ird\name.scene.
    EXPECT_NE(std::find(t.begin(), t.end(),
                        R"({"op":"render","scene":"DIR/we\"ird\\name.scene","at":0})"),
              t.end());
}

// A line break in the path is escaped too: raw, it would break the render command, and the
// wait would be for a render that never started.
TEST_F(KvtTest, AScenePathWithLineBreaksRenders) {
#if defined(_WIN32)
    GTEST_SKIP() << "Windows file names cannot hold a line break";
#endif
    // The doubled backslashes leave \n and \r as MEL escapes, and MEL turns them into real line
    // breaks in the scene's name.
    ASSERT_TRUE(run("file -rename \"" + folder_.generic_string() + "/two\\nlines\\r.scene\""));
    clear();
    EXPECT_TRUE(kvt("-ef 1 -log \"" + log_ + "\""));
    const Lines t = timeline();
    EXPECT_NE(std::find(t.begin(), t.end(), mel("batchRender -f \"DIR/two\\nlines\\r.scene\"")),
              t.end());
    // These entries are already decoded, so the path is compared with real line breaks in it and
    // with the full folder name.
    const auto renders = journalEntries("render");
    ASSERT_EQ(renders.size(), 1u);
    EXPECT_EQ(renders[0].at("scene"), folder_.generic_string() + "/two\nlines\r.scene");
}

// Calls that could never finish end at once: an untitled scene (its save gives no file, so no
// render could start) and a call without a log to watch.
TEST_F(KvtTest, AnUntitledSceneOrNoLogEndsAtOnce) {
    // The new session has an untitled scene. The restart also drops the fixture's setup, so the
    // virtual services, the clock's session pointer and the plug-in must be put in place again;
    // otherwise the clock would still point at the old session.
    restart();
    session().setOsOverride(&kVirtualServices);
    clock_.session = &session();
    ASSERT_TRUE(run("loadPlugin QuorralBatch"));
    clear();
    EXPECT_FALSE(kvt("-ef 1 -log \"" + log_ + "\""));
    EXPECT_EQ(transcript(),
              "// Error: line 1, column 1: file: the scene is untitled; name it first with file "
              "-rename PATH.\n"
              "// Error: Failure Error : KVT cannot render frame 1: saving the scene gave no file "
              "(an untitled scene is named with file -rename PATH).\n");
    EXPECT_TRUE(journalEntries("render").empty());
    EXPECT_TRUE(journalEntries("sleep").empty());
    // No flag, an empty path and a flag without its value all count as no log. The scene is still
    // untitled here, yet the error is about the log, so the log is checked before the scene is
    // saved.
    for (const char* call : {"-ef 1", "-ef 1 -log \"\"", "-ef 1 -logPath"}) {
        clear();
        EXPECT_FALSE(kvt(call));
        EXPECT_EQ(transcript(),
                  "// Error: Failure Error : KVT needs -logPath (-log) with the render log to "
                  "watch.\n");
        EXPECT_TRUE(journalEntries("remove").empty());
    }
}

TEST_F(KvtTest, LoadAndUnloadMessages) {
    expectLoadAndUnloadLines("QuorralBatch", "KVT", "BreltFX - KVT initialized",
                             "Failure Error : Can not initialize Quorral.",
                             "Failure Error : Can not uninitialize Quorral.");
    // Vendor and version are asked of a loaded plug-in, so a fresh session loads it again first.
    restart();
    EXPECT_TRUE(run("loadPlugin QuorralBatch"));
    clear();
    EXPECT_TRUE(run("pluginInfo -q -vendor QuorralBatch; pluginInfo -q -version QuorralBatch"));
    EXPECT_EQ(transcript(), "// Result: BreltFX - [ Quorral ] for Maya2012x64\n// Result: v1.0\n");
}

}  // namespace
