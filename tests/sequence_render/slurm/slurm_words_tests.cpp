// What KVT says to Slurm and reads back, without a cluster: the task's command line, the
// submission's words, the scheduler's answers as Slurm really writes them, and the job script
// run by the system's own sh.
#include "slurm/slurm_words.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "os_services.h"
#include "report/plain_number.h"

namespace {

using kvt::farm::TaskState;
using Words = std::vector<std::string>;

// One command line with either the words it splits into or the complaint it draws. A null error
// marks a line that must read; the words are compared only then, and the error text only
// otherwise.
struct SplitCase {
    const char* line;
    Words words;        // expected, when it reads
    const char* error;  // expected, when it does not
};

TEST(FarmTask, TheTaskCommandLineSplitsAsAShellQuotesAndExpandsNothing) {
    // Inside double quotes a backslash escapes a quote, a backslash, a dollar or a backquote, and
    // stays in place before other characters, as in \x. In 'it'\''s' the quote is closed, a bare
    // escaped quote is added and the quoting starts again, all in one word. A pair of empty quotes
    // still makes a word, a backslash before a newline vanishes with it, and ;&| is plain text,
    // not shell operators.
    const SplitCase cases[] = {
        {"render  -f {frame}\t{scene}", {"render", "-f", "{frame}", "{scene}"}, nullptr},
        {"'/opt/my renderer/bin' -log '{log}'", {"/opt/my renderer/bin", "-log", "{log}"}, nullptr},
        {R"("a \"b\" \\ \$HOME \` \x" c)", {R"(a "b" \ $HOME ` \x)", "c"}, nullptr},
        {R"('it'\''s' a\ b)", {"it's", "a b"}, nullptr},
        {"$HOME `id` $(id) *.scene ~ ;&|",
         {"$HOME", "`id`", "$(id)", "*.scene", "~", ";&|"},
         nullptr},
        {"''", {""}, nullptr},
        {"one \\\ntwo", {"one", "two"}, nullptr},
        {"render 'unclosed", {}, "a ' is not closed"},
        {"render \"unclosed", {}, "a \" is not closed"},
        {"render \\", {}, "it ends with a lone backslash"},
        {" \t\n", {}, "it holds no words"},
    };
    for (const SplitCase& c : cases) {
        Words words;
        std::string error;
        const bool read = kvt::farm::splitWords(c.line, words, error);
        EXPECT_EQ(read, c.error == nullptr) << c.line;
        if (c.error == nullptr)
            EXPECT_EQ(words, c.words) << c.line;
        else
            EXPECT_EQ(error, c.error) << c.line;
    }
}

TEST(FarmTask, LogsAndArraysAndNames) {
    EXPECT_EQ(kvt::farm::logForFrame("/r/{frame}/shot.{frame}.log", -12), "/r/-12/shot.-12.log");
    // The inner placeholder is filled although it sits between other braces, and those braces stay
    // as text.
    EXPECT_EQ(kvt::farm::logForFrame("{fr{frame}ame}", 3), "{fr3ame}");
    EXPECT_EQ(kvt::farm::logForFrame("render.log", 3), "render.log");

    const std::pair<std::vector<long long>, const char*> arrays[] = {
        {{0, 1, 2, 3, 4, 5, 6, 7}, "0-7"},
        {{0, 2, 5, 6, 7}, "0,2,5-7"},
        {{4}, "4"},
        {{0, 1, 3, 4, 9}, "0-1,3-4,9"},
    };
    // Consecutive indices fold into a range, even when there are only two of them, as in 0-1. A
    // second argument of 0 adds no limit, while 2 adds %2, with which Slurm runs at most two of
    // the array's tasks at a time.
    for (const auto& [indices, expected] : arrays)
        EXPECT_EQ(kvt::farm::arrayIndices(indices, 0), expected);
    EXPECT_EQ(kvt::farm::arrayIndices({0, 1, 2}, 2), "0-2%2");
    EXPECT_EQ(kvt::farm::runsOf({1, 2, 3, 5}, ", "), "1-3, 5");

    // The folder is dropped, and the space, quotes and dollar in the file's name each become an
    // underscore. The name ends with the first and last frame, so -2-10 means from -2 to 10.
    // Backslashes separate folders as well, as the next check shows.
    EXPECT_EQ(kvt::farm::jobName("/shows/a b/shot 'q'$x.scene", -2, 10),
              "kvt:shot__q__x.scene:-2-10");
    EXPECT_EQ(kvt::farm::jobName("C:\\work\\shot.scene", 1, 1), "kvt:shot.scene:1-1");
}

TEST(FarmTask, TheSubmissionPassesEveryValueAsAWordOfItsOwn) {
    kvt::farm::Submission submission;
    submission.jobName = "kvt:shot.scene:1-8";
    submission.partition = "gpu";
    submission.maxRunning = 4;
    submission.submitOptions = {"--time=10", "--mem=2G"};
    submission.taskWords = {"render", "{scene}", "{frame}"};
    submission.scene = "/a b/shot \"q\".scene";
    submission.logPattern = "/logs/{frame}.log";
    submission.firstFrame = 1;
    // The order matters to sbatch: options must stand before the script, here /dev/stdin, because
    // what follows it is handed to the script as arguments. Those are the first frame, the scene,
    // the log pattern and the task's words, the same order the job script is given further down.
    // The placeholders travel unfilled, since a task learns its frame only from its own array
    // index.
    EXPECT_EQ(
        kvt::farm::sbatchWords(submission, {0, 1, 2, 5}),
        (Words{"sbatch", "--parsable", "--job-name=kvt:shot.scene:1-8", "--array=0-2,5%4",
               "--output=/dev/null", "--partition=gpu", "--time=10", "--mem=2G", "/dev/stdin", "1",
               "/a b/shot \"q\".scene", "/logs/{frame}.log", "render", "{scene}", "{frame}"}));
    // With no partition, limit or extra options, their words must disappear altogether and not
    // turn into empty arguments. The script then follows --output directly, at index 5.
    submission.partition.clear();
    submission.maxRunning = 0;
    submission.submitOptions.clear();
    EXPECT_EQ(kvt::farm::sbatchWords(submission, {0})[3], "--array=0");
    EXPECT_EQ(kvt::farm::sbatchWords(submission, {0})[5], "/dev/stdin");
    // A bar is asked for after each field, the last included, which gives the row form that
    // parseQueue reads below. With --array there is a row for each task, and --states=all keeps
    // ended tasks in the answer.
    EXPECT_EQ(kvt::farm::squeueWords({57, 58}),
              (Words{"squeue", "--noheader", "--array", "--states=all", "--jobs=57,58",
                     "--Format=JobArrayID:|,State:|,Reason:|,exit_code:|,StartTime:|"}));
}

struct QueueCase {
    const char* line;  // as squeue wrote it
    TaskState task;
    bool running;
    bool ended;
    const char* description;
};

TEST(FarmTask, TheQueuesAnswersAreReadAsSlurmWritesThem) {
    // The fourth field is a wait status, not an exit code: the code sits in the high byte and a
    // signal in the low bits. So 768 is 3 times 256, exit code 3; 32512 is 127 times 256, the
    // shell's code for a command not found; and a bare 15 is signal 15. A reason of None and a
    // status of 0 are left out of the description. A waiting task is neither running nor ended,
    // and a completing one still counts as running.
    const QueueCase cases[] = {
        {"5_0|FAILED|NonZeroExitCode|768|2026-12-24T08:00:01|",
         {5, 0, "FAILED", "NonZeroExitCode", 768},
         false,
         true,
         "FAILED, NonZeroExitCode, exit code 3"},
        {"5_2|PENDING|JobArrayTaskLimit|0|N/A|",
         {5, 2, "PENDING", "JobArrayTaskLimit", 0},
         false,
         false,
         "PENDING, JobArrayTaskLimit"},
        {"5_1|CANCELLED|None|15|2026-12-24T08:00:02|",
         {5, 1, "CANCELLED", "None", 15},
         false,
         true,
         "CANCELLED, signal 15"},
        {"5_2|FAILED|JobLaunchFailure|9|2026-12-24T08:00:00|",
         {5, 2, "FAILED", "JobLaunchFailure", 9},
         false,
         true,
         "FAILED, JobLaunchFailure, signal 9"},
        {"12_7|RUNNING|None|0|2026-12-24T08:00:00|",
         {12, 7, "RUNNING", "None", 0},
         true,
         false,
         "RUNNING"},
        {"12_8|COMPLETING|None|0|2026-12-24T08:00:03|",
         {12, 8, "COMPLETING", "None", 0},
         true,
         false,
         "COMPLETING"},
        {"12_9|COMPLETED|None|0|2026-12-24T08:00:02|",
         {12, 9, "COMPLETED", "None", 0},
         false,
         true,
         "COMPLETED"},
        {"12_3|TIMEOUT|TimeLimit|0|2026-12-24T08:00:05|",
         {12, 3, "TIMEOUT", "TimeLimit", 0},
         false,
         true,
         "TIMEOUT, TimeLimit"},
        {"12_4|FAILED|NonZeroExitCode|32512|2026-12-24T08:00:04|",
         {12, 4, "FAILED", "NonZeroExitCode", 32512},
         false,
         true,
         "FAILED, NonZeroExitCode, exit code 127: the task's command was not found"},
    };
    std::string output;
    for (const QueueCase& c : cases) output += std::string(c.line) + "\n";
    // lines of other forms are passed over: a header, an unsplit array, a stray message
    output +=
        "JOBID|STATE|REASON|EXIT_CODE|START_TIME|\n5_[3-9]|PENDING|None|0|N/A|\n"
        "slurm_load_jobs error\n";
    const std::vector<TaskState> tasks = kvt::farm::parseQueue(output);
    // The count shows that the three stray lines gave no task, and it keeps the loop below, which
    // pairs tasks with cases by position, within both lists.
    ASSERT_EQ(tasks.size(), std::size(cases));
    for (std::size_t i = 0; i < tasks.size(); ++i) {
        const QueueCase& c = cases[i];
        EXPECT_EQ(tasks[i].job, c.task.job) << c.line;
        EXPECT_EQ(tasks[i].index, c.task.index) << c.line;
        EXPECT_EQ(tasks[i].state, c.task.state) << c.line;
        EXPECT_EQ(tasks[i].reason, c.task.reason) << c.line;
        EXPECT_EQ(tasks[i].waitStatus, c.task.waitStatus) << c.line;
        EXPECT_EQ(tasks[i].running(), c.running) << c.line;
        EXPECT_EQ(tasks[i].ended(), c.ended) << c.line;
        EXPECT_EQ(tasks[i].describe(), c.description) << c.line;
    }
    EXPECT_EQ(tasks[0].id(), "5_0");
}

#if !defined(_WIN32)
// Slurm writes its times in the local zone of the machine: read in that zone (two hours
// east of UTC here), and none for a task that waits. (Slurm clients, and the farm, are POSIX
// only.)
TEST(FarmTask, ATasksStartIsReadInTheLocalZone) {
    // POSIX counts the offset in TZ westward, so -2 means two hours ahead of UTC, and 08:00:01
    // local time is 06:00:01 UTC. The call to tzset makes the C library take up the new zone
    // before the times are parsed.
    setenv("TZ", "XXX-2", 1);
    tzset();
    const std::vector<TaskState> tasks = kvt::farm::parseQueue(
        "7_0|RUNNING|None|0|2026-12-24T08:00:01|\n7_1|PENDING|Priority|0|N/A|\n"
        "7_2|PENDING|Priority|0|2026-12-24T09:00:00|\n");
    ASSERT_EQ(tasks.size(), 3u);
    double utc = 0;
    ASSERT_TRUE(kvt::isoMoment("2026-12-24T06:00:01Z", utc));
    EXPECT_EQ(tasks[0].startedAt, utc);
    EXPECT_EQ(tasks[1].startedAt, 0.0);
    EXPECT_EQ(tasks[2].startedAt, 0.0);  // an expected start is not a start
}
#endif

TEST(FarmTask, SbatchsAnswersAndComplaints) {
    long long job = 0;
    EXPECT_TRUE(kvt::farm::parseJobId("57\n", job));
    EXPECT_EQ(job, 57);
    EXPECT_TRUE(kvt::farm::parseJobId("58;studio\n", job));
    EXPECT_EQ(job, 58);
    // The answer has to begin with the job's number; a cluster name after a semicolon is dropped,
    // as above. Empty answers, sbatch's ordinary sentence and a negative number are refused.
    for (const char* answer : {"", "\n", "Submitted batch job 59\n", "-1\n"})
        EXPECT_FALSE(kvt::farm::parseJobId(answer, job)) << answer;
    // The program's name and the severity are cut from the front of each line, and several lines
    // are joined by a semicolon into one sentence. Blank lines add nothing, and a line without
    // such a front is kept whole.
    EXPECT_EQ(kvt::farm::complaint("sbatch: error: invalid partition specified: nosuch\n"
                                   "sbatch: error: Batch job submission failed: Invalid partition "
                                   "name specified\n"),
              "invalid partition specified: nosuch; Batch job submission failed: Invalid "
              "partition name specified");
    EXPECT_EQ(kvt::farm::complaint("squeue: fatal: no such thing\n\n"), "no such thing");
    EXPECT_EQ(kvt::farm::complaint("plain words\n"), "plain words");
}

// The options KVT sets itself are found as sbatch would read them: by any abbreviation of
// the long name, and among grouped short options; other options pass.
TEST(FarmTask, SubmitOptionsThatWouldSetKvtsOwnAreFound) {
    // Whether a letter in a short group is an option depends on those before it. In -Ha0-1 the H
    // takes no value, so the a is read as --array; in -pa and -kJ the second letter is the value
    // of the first, so both pass. For long options only the name before the equals sign counts,
    // which lets --partition=array through.
    const std::pair<const char*, const char*> cases[] = {
        {"--array=0-20%1", "--array"},
        {"--arra=5", "--array"},
        {"--arr=0-1", "--array"},
        {"-a5", "--array"},
        {"-Ha0-1", "--array"},
        {"-QHJx", "--job-name"},
        {"--job-nam=x", "--job-name"},
        {"--j", "--job-name"},
        {"--parsab", "--parsable"},
        {"--wr=echo", "--wrap"},
        {"-Jname", "--job-name"},
        {"--time=5", ""},
        {"-pgpu", ""},
        {"-pa", ""},
        {"-t10:00", ""},
        {"--hold", ""},
        {"-H", ""},
        {"--partition=array", ""},
        {"-kJ", ""},
        {"--", ""},
    };
    for (const auto& [word, own] : cases) EXPECT_EQ(kvt::farm::optionKvtSets(word), own) << word;
}

#if !defined(_WIN32)
// The job script, run by sh as a task would run it: each word arrives whole, placeholders
// filled once, nothing in a value read again.
TEST(FarmTask, TheJobScriptFillsEachWordOnceAndRunsItAsItStands) {
    // The scene holds what a shell would split, expand or run, and also a {frame} that must
    // survive, because a value once filled in is not searched again.
    const std::string scene = "/a b/shot 'q' \"d\" $HOME `id` {frame}\nline.scene";
    // The frame is the first frame plus the task's index: -2 plus 3 gives frame 1.
    setenv("SLURM_ARRAY_TASK_ID", "3", 1);
    // With -s, sh reads the script from its standard input, here the second argument, and takes
    // the words after -- as the script's parameters. printf repeats its format for each word, so
    // the brackets in the output show where each word began and ended.
    const frame::ProgramRun run = frame::os().runProgram(
        {"sh", "-s", "--", "-2", scene, "/logs/{frame}.{scene}.log", "printf", "[%s]\\n", "{scene}",
         "--log={log}", "{frame}{frame}", "{fr{frame}", "a{b", "}{"},
        kvt::farm::kTaskScript);
    unsetenv("SLURM_ARRAY_TASK_ID");
    ASSERT_TRUE(run.started) << run.failure;
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(run.output,
              "[" + scene + "]\n[--log=/logs/1.{scene}.log]\n[11]\n[{fr1]\n[a{b]\n[}{]\n");

    // with -framesPerTask: this task's frames one after another, up to the first that fails
    setenv("SLURM_ARRAY_TASK_ID", "1", 1);
    // Semicolons separate the tasks' shares and commas the frames within one, so index 1 picks
    // 5,7,9. The command fails on frame 7, so 9 is not started, and its status, 1, becomes the
    // task's own. The log name is filled afresh for each frame.
    const frame::ProgramRun chunk =
        frame::os().runProgram({"sh", "-s", "--", "frames:1,2;5,7,9;11", "scene", "log.{frame}",
                                "sh", "-c", "echo {frame} {log}; [ {frame} != 7 ]"},
                               kvt::farm::kTaskScript);
    unsetenv("SLURM_ARRAY_TASK_ID");
    EXPECT_EQ(chunk.output, "5 log.5\n7 log.7\n");
    EXPECT_EQ(chunk.exitCode, 1);

    // This run depends on the variable having been unset above: without an array index the script
    // cannot tell its frame, so it must fail with a message instead of running the command.
    const frame::ProgramRun outside = frame::os().runProgram(
        {"sh", "-s", "--", "1", "scene", "log", "true"}, kvt::farm::kTaskScript);
    EXPECT_NE(outside.exitCode, 0);
    EXPECT_NE(outside.errors.find("not run as a task of a job array"), std::string::npos);
}
#endif

}  // namespace
