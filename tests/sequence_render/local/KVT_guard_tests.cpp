// KVT's guards in virtual time: a frame fails when it times out, stalls or logs an error word,
// is rendered again up to -retries times, and stops or continues the sequence; progress lines,
// the closing lines and the JSON report tell what happened.
#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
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

struct GuardCase {
    const char* name;
    const char* flags;
    // what the render of frame 1 writes: (moment after its start, text), in order
    std::vector<std::pair<double, const char*>> writes;
    const char* failure;  // the closing error line
    double failedAt;      // the virtual moment of the failure
    friend void PrintTo(const GuardCase& tested, std::ostream* out) { *out << tested.name; }
};

class KvtGuard : public KvtGuards, public ::testing::WithParamInterface<GuardCase> {};

// Each guard fails the frame at its first poll past the limit; the call fails with a line
// that names the frame and why, and still sets its result.
TEST_P(KvtGuard, FailsTheFrameAndStops) {
    const GuardCase& c = GetParam();
    renderScript = [&](int, int) {
        for (const auto& [after, text] : c.writes) writeLogAfter(after, text);
    };
    EXPECT_FALSE(kvt(call(c.flags)));
    EXPECT_EQ(lines("error"), std::vector<std::string>{c.failure});
    EXPECT_EQ(journal().back(), R"({"op":"error","text":)" + hostsim::jsonString(c.failure) +
                                    R"(,"via":"MPxCommand"})");
    EXPECT_EQ(journalEntries("result").size(), 1u);
    EXPECT_EQ(clock_.now, c.failedAt);
    EXPECT_EQ(journalEntries("render").size(), 1u);  // stopped: frame 2 is not rendered
}

INSTANTIATE_TEST_SUITE_P(
    Guards, KvtGuard,
    ::testing::Values(
        GuardCase{"TimedOut",
                  "-ef 2 -timeout 12",
                  {{1000, "frame 1 started\n"}},
                  "Failure Error : KVT: 1 frame failed: 1 (timed out).",
                  15000},
        GuardCase{"Stalled",
                  "-ef 2 -stallTimeout 10",
                  {{1000, "frame 1 started\n"}, {7000, "frame 1 half way\n"}},
                  "Failure Error : KVT: 1 frame failed: 1 (stalled).",
                  20000},
        GuardCase{"ErrorWordWinsOverCompletion",
                  "-ef 2 -errorWord Fatal -ew Error:",
                  {{2000, "frame 1 started\nError: disk full\nframe 1 completed\n"}},
                  "Failure Error : KVT: 1 frame failed: 1 (error in log: LINE2: Error: disk "
                  "full).",
                  5000}),
    CaseName());

TEST_F(KvtGuards, AGuardedFrameThatCompletesInTimeIsNotTouched) {
    EXPECT_TRUE(kvt(call("-timeout 60 -stallTimeout 60 -errorWord Error:")));
    EXPECT_TRUE(lines("error").empty());
    EXPECT_EQ(reports_, "LINE1: 19\n");  // the report lines of the completion word, as ever
}

TEST_F(KvtGuards, ARetryRendersTheFrameAfreshAndCanSucceed) {
    renderScript = [&](int, int attempt) {
        writeLogAfter(2000, attempt == 1 ? "Error: license\n" : "frame 1 completed\n");
    };
    EXPECT_TRUE(kvt(call("-ew Error: -retries 2")));
    EXPECT_EQ(lines("info"),
              std::vector<std::string>{"KVT: frame 1 error in log after 5.0 s; attempt 2 of 3"});
    EXPECT_EQ(journalEntries("render").size(), 2u);
    EXPECT_EQ(journalEntries("remove").size(), 2u);  // a fresh pass: the log deleted again
    EXPECT_TRUE(lines("error").empty());
}

TEST_F(KvtGuards, WithContinueEveryFrameIsTriedAndTheFailuresAreListed) {
    renderScript = [&](int frame, int) {
        writeLogAfter(1000, frame == 2 ? "frame 2 completed\n" : "Fatal: out of memory\n");
    };
    EXPECT_FALSE(kvt("-ef 3 -log \"" + log_ + "\" -ew Fatal -rt 1 -onFailure continue"));
    EXPECT_EQ(journalEntries("render").size(), 5u);  // 1 twice, 2 once, 3 twice
    EXPECT_EQ(lines("error"), std::vector<std::string>{
                                  "Failure Error : KVT: 2 frames failed: 1 (error in log: LINE1: "
                                  "Fatal: out of memory), 3 (error in log: LINE1: Fatal: out of "
                                  "memory)."});
    EXPECT_EQ(journalEntries("result").size(), 1u);
}

TEST_F(KvtGuards, ProgressLinesTellEachFrameAndTheTimeLeft) {
    EXPECT_TRUE(kvt("-ef 3 -log \"" + log_ + "\" -progress true"));
    EXPECT_EQ(lines("info"),
              (std::vector<std::string>{
                  "KVT: rendering frames 1-3 of " + scene_ + ", log " + log_,
                  // each later frame: its render and the pause before it
                  "KVT: frame 1 completed in 5.0 s, 1 of 3 done, about 20.0 s left",
                  "KVT: frame 2 completed in 5.0 s, 2 of 3 done, about 10.0 s left",
                  "KVT: frame 3 completed in 5.0 s, 3 of 3 done",
                  "KVT: 3 frames completed, 0 failed, in 25.0 s, 5.0 s a frame on average."}));
}

TEST_F(KvtGuards, ThePollIntervalSetsTheWaitBetweenScans) {
    renderMilliseconds = 1200;
    EXPECT_TRUE(kvt(call("-pollInterval 0.5")));
    EXPECT_EQ(sleeps(), (std::vector<double>{500, 500, 500}));
}

TEST_F(KvtGuards, TheStartFrameMovesTheTimeFirst) {
    EXPECT_TRUE(kvt("-sf 4 -ef 4 -log \"" + log_ + "\""));
    const auto mel = journalEntries("mel");
    ASSERT_FALSE(mel.empty());
    EXPECT_EQ(mel.front().at("text"), "currentTime -e 4;");
    EXPECT_EQ(journalEntries("render").size(), 1u);
}

// A render whose attempt failed is ended before the next attempt: its late completion line
// cannot end the wait of a render that never finished.
TEST_F(KvtGuards, AFailedAttemptsRenderIsEndedBeforeTheNextOne) {
    int cancels = 0;
    session().endBatchRenders = [&] {
        clock_.due.clear();  // what the ended render would still have written
        return ++cancels;
    };
    renderScript = [&](int, int attempt) {
        if (attempt == 1) writeLogAfter(8000, "frame 1 completed\n");  // after its time-out
    };
    EXPECT_FALSE(kvt(call("-to 6 -rt 1 -pi 1")));
    EXPECT_EQ(lines("error"),
              std::vector<std::string>{"Failure Error : KVT: 1 frame failed: 1 (timed out)."});
    EXPECT_EQ(cancels, 2);
    std::size_t asked = 0;
    for (const nlohmann::json& mel : journalEntries("mel"))
        asked += mel.at("text") == "batchRender -cancel" ? 1 : 0;
    EXPECT_EQ(asked, 2u);
}

// A host that cannot end a failed render leaves a log no later render can be trusted by:
// the sequence stops there and says why.
TEST_F(KvtGuards, ARenderThatCannotBeEndedStopsTheSequence) {
    session().endBatchRenders = [] { return -1; };
    renderScript = [&](int, int) {};
    EXPECT_FALSE(kvt("-ef 3 -log \"" + log_ + "\" -to 6 -rt 2 -pi 1 -onFailure continue"));
    EXPECT_EQ(journalEntries("render").size(), 1u);
    const std::vector<std::string> errors = lines("error");
    ASSERT_GE(errors.size(), 2u);
    EXPECT_EQ(errors[errors.size() - 2],
              "Failure Error : KVT could not end the render of a frame that failed (the host's "
              "batchRender -cancel failed); it could still write the log a later render is "
              "watched by, so the sequence stops.");
    EXPECT_EQ(errors.back(),
              "Failure Error : KVT: 1 frame failed: 1 (timed out). Not rendered: 2-3.");
}

// A render the host cannot start fails its attempt at once: no log is waited on for ever.
TEST_F(KvtGuards, ARenderThatCannotStartFailsItsAttemptAtOnce) {
    int starts = 0;
    session().startBatchRender = [&](const std::string&, std::string& error) {
        if (++starts == 1) {
            error = "already 64 renders are running";
            return false;
        }
        writeLogAfter(1000, "frame 1 completed\n");
        return true;
    };
    const std::string report = (folder_ / "report.json").generic_string();
    EXPECT_TRUE(kvt(call("-rt 1 -pi 1 -rp \"" + report + "\"")));
    EXPECT_EQ(lines("info"),
              std::vector<std::string>{"KVT: frame 1 not started after 0.0 s; attempt 2 of 2"});
    std::ifstream file(report);
    const nlohmann::json first = nlohmann::json::parse(file).at("frames")[0].at("attempts")[0];
    EXPECT_EQ(first.at("outcome"), "not started");
    EXPECT_EQ(first.at("seconds"), 0);
}

// -attach and -cancel take the report of a detached sequence, and nothing else.
TEST_F(KvtGuards, AttachAndCancelRefuseAReportOfNoDetachedSequence) {
    const std::string report = (folder_ / "plain.json").generic_string();
    EXPECT_TRUE(kvt(call("-rp \"" + report + "\"")));
    const std::string missing = (folder_ / "none.json").generic_string();
    const std::pair<std::string, std::string> cases[] = {
        {"-attach \"" + report + "\"",
         "-attach: " + report + " is not the report of a detached sequence (KVT -detach true)."},
        {"-cancel \"" + report + "\"",
         "-cancel: " + report + " is not the report of a detached sequence (KVT -detach true)."},
        {"-attach \"" + missing + "\"", "-attach: cannot read the report " + missing + "."},
    };
    for (const auto& [flags, why] : cases) {
        clear();
        EXPECT_FALSE(kvt(flags)) << flags;
        EXPECT_EQ(lines("error"), std::vector<std::string>{"Failure Error : KVT " + why}) << flags;
        EXPECT_TRUE(journalEntries("render").empty()) << flags;
    }
}

TEST_F(KvtGuards, NonsenseSettingsAreRefusedBeforeAnythingHappens) {
    const std::pair<const char*, const char*> cases[] = {
        {"-timeout 0", "-timeout and -stallTimeout take a number of seconds above 0."},
        {"-stallTimeout -1", "-timeout and -stallTimeout take a number of seconds above 0."},
        {"-retries -1", "-retries takes a number of further attempts, 0 or more."},
        {"-retries 2147483647", "-retries takes at most 1000000 further attempts."},
        {"-onFailure later", "-onFailure takes stop or continue."},
        {"-pollInterval 0.01", "-pollInterval takes a number of seconds from 0.1 to 86400."},
        {"-pollInterval 86401", "-pollInterval takes a number of seconds from 0.1 to 86400."},
        {"-errorWord \"\"", "-errorWord takes a word that is not empty."},
        {"-errorWord Error -ew \"\"", "-errorWord takes a word that is not empty."},
        {"-queueTimeout 0", "-queueTimeout takes a number of seconds above 0."},
        // the first wrong one in the order they are checked is the one told
        {"-retries -1 -timeout 0", "-timeout and -stallTimeout take a number of seconds above 0."},
        {"-errorWord \"\" -pollInterval 0",
         "-pollInterval takes a number of seconds from 0.1 to 86400."},
    };
    for (const auto& [flags, why] : cases) {
        clear();
        EXPECT_FALSE(kvt(call(flags))) << flags;
        EXPECT_EQ(lines("error"),
                  std::vector<std::string>{std::string("Failure Error : KVT ") + why})
            << flags;
        EXPECT_TRUE(journalEntries("remove").empty()) << flags;
    }
}

// An empty -onFailure is the default, stop; -frames names its frames alone.
TEST_F(KvtGuards, FramesAndDefaultsReadAsTheyAreDeclared) {
    EXPECT_TRUE(kvt(call("-onFailure \"\"")));
    for (const char* flags : {"-fs 1-3 -sf 1", "-fs 1-3 -ef 3"}) {
        clear();
        EXPECT_FALSE(kvt(std::string(flags) + " -log \"" + log_ + "\"")) << flags;
        EXPECT_EQ(lines("error"),
                  std::vector<std::string>{"Failure Error : KVT -frames names the frames itself: "
                                           "give it without -startFrame and -endFrame."})
            << flags;
    }
}

// Farm settings that could never work are refused before anything is removed or submitted.
TEST_F(KvtGuards, FarmSettingsThatCannotWorkAreRefused) {
    const std::string logs = "-log \"" + (folder_ / "render.{frame}.log").generic_string() + "\" ";
    const std::pair<std::string, std::string> cases[] = {
        {"-farm lsf " + logs + "-tc render", "-farm takes slurm, the one scheduler it knows."},
        {"-framesPerTask 4 -log \"" + log_ + "\"",
         "-framesPerTask is for -farm slurm; on this machine the frames render one after "
         "another anyway."},
        {"-detach true -log \"" + log_ + "\"",
         "-detach true is for -farm slurm: on this machine the host itself renders the "
         "frames."},
#if defined(_WIN32)
        {"-farm slurm " + logs + "-tc render",
         "-farm slurm is not available on this platform: it has no Slurm client."},
#else
        {"-farm slurm -log \"" + log_ + "\" -tc render",
         "-farm slurm needs a -logPath with {frame} in it, one log per frame "
         "(render.{frame}.log)."},
        {"-farm slurm " + logs + "-tc render -maxRunning 0",
         "-maxRunning takes a number of frames running at once, 1 or more."},
        {"-farm slurm " + logs + "-tc render -framesPerTask 0",
         "-framesPerTask takes a number of frames each task renders, 1 or more."},
        {"-farm slurm " + logs + "-tc render -so --time=5 -so gpu",
         "-submitOption takes one sbatch option, starting with -, not \"gpu\"."},
        {"-farm slurm " + logs + "-tc render -so --array=0-20%1",
         "-submitOption cannot set --array (\"--array=0-20%1\"): KVT sets it itself, and the job "
         "would not be the one it follows."},
        {"-farm slurm " + logs + "-tc render -so \"-Jname\"",
         "-submitOption cannot set --job-name (\"-Jname\"): KVT sets it itself, and the job "
         "would not be the one it follows."},
        {"-farm slurm " + logs + "-tc \"render 'unclosed\"",
         "cannot read the task's command line: a ' is not closed."},
        {"-farm slurm " + logs + "-tc render -detach true",
         "-detach true needs -report (-rp): the follower keeps it, and -attach and -cancel "
         "read it."},
        {"-farm slurm " + logs,
         "-farm slurm needs the task's command line: -taskCommand (-tc) or the environment "
         "setting BRELT_KVT_TASK_COMMAND."},
#endif
    };
#if !defined(_WIN32)
    unsetenv("BRELT_KVT_TASK_COMMAND");  // the last case has no command line from anywhere
#endif
    for (const auto& [flags, why] : cases) {
        clear();
        EXPECT_FALSE(kvt("-ef 2 " + flags)) << flags;
        EXPECT_EQ(lines("error"), std::vector<std::string>{"Failure Error : KVT " + why}) << flags;
        EXPECT_TRUE(journalEntries("remove").empty()) << flags;
        EXPECT_TRUE(journalEntries("render").empty()) << flags;
    }
}

// The report: every attempt of every frame, with its moments, outcome and log lines.
TEST_F(KvtGuards, TheReportHoldsEveryAttempt) {
    const std::string report = (folder_ / "report.json").generic_string();
    renderScript = [&](int frame, int attempt) {
        writeLogAfter(1000, frame == 1 && attempt == 1 ? "Error: oops\n" : "frame completed\n");
    };
    EXPECT_TRUE(kvt("-ef 2 -log \"" + log_ + "\" -ew Error: -rt 1 -report \"" + report + "\""));
    std::ifstream file(report);
    const nlohmann::json json = nlohmann::json::parse(file);
    EXPECT_EQ(json.at("scene"), scene_);
    EXPECT_EQ(json.at("log"), log_);
    EXPECT_EQ(json.at("range"), nlohmann::json({{"start", 1}, {"end", 2}}));
    EXPECT_EQ(json.at("settings").at("errorWords"), nlohmann::json({"Error:"}));
    EXPECT_EQ(json.at("settings").at("retries"), 1);
    EXPECT_TRUE(json.at("settings").at("timeout").is_null());
    EXPECT_EQ(json.at("state"), "finished");
    const nlohmann::json& frames = json.at("frames");
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].at("frame"), 1);
    EXPECT_EQ(frames[0].at("outcome"), "completed");
    ASSERT_EQ(frames[0].at("attempts").size(), 2u);
    const nlohmann::json& first = frames[0].at("attempts")[0];
    EXPECT_EQ(first.at("outcome"), "error in log");
    EXPECT_EQ(first.at("logLines"), nlohmann::json({"LINE1: Error: oops"}));
    EXPECT_EQ(first.at("startSeconds"), 0);
    EXPECT_EQ(first.at("endSeconds"), 5);
    EXPECT_EQ(frames[0].at("attempts")[1].at("logLines"),
              nlohmann::json({"LINE1: frame completed"}));
    EXPECT_EQ(frames[1].at("attempts").size(), 1u);
    EXPECT_EQ(json.at("totals").at("completed"), 2);
    EXPECT_EQ(json.at("totals").at("failed"), 0);
    EXPECT_EQ(json.at("totals").at("frames"), 2);
    EXPECT_TRUE(temporaryFilesIn(folder_).empty());
}

// An interrupt ends the call with a line that says whether the frame's log had reported it
// completed by then.
TEST_F(KvtGuards, AnInterruptSaysWhetherTheFrameHadCompleted) {
    renderScript = [&](int, int) { writeLogAfter(1000, "frame completed\n"); };
    clock_.onSleep = [this](double now) {
        if (now >= 5000) session().requestInterrupt();
    };
    EXPECT_FALSE(kvt(call("")));
    EXPECT_EQ(lines("error"),
              std::vector<std::string>{"Failure Error : KVT interrupted; frame 1 is complete (its "
                                       "log reports it completed); the frames after it are not "
                                       "rendered."});
}

}  // namespace
