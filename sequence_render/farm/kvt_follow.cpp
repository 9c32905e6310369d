// kvt_follow: follows a detached KVT farm sequence without the host, from its report and the
// follow state beside it, with the same farm, watcher and report code as the plug-in.
//
//   kvt_follow --start REPORT    starts a follower in a session of its own, prints its process
//                                id and returns; the follower writes its lines to
//                                REPORT.follower.log and ends when the sequence ends, or, told
//                                to end (SIGTERM), cancels what is left on the farm.
//   kvt_follow --cancel REPORT   ends the sequence: tells its follower to end and waits for the
//                                report to say so, or, when no follower runs, cancels its tasks
//                                itself; prints which frames had completed.
//   kvt_follow --query REPORT    prints where the sequence stands, in one line, at once.
//
// It runs on the machine that submitted the sequence (it sees the paths the host named), and
// only on systems with a Slurm client.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <set>
#include <string>
#include <vector>

#include "farm_sequence.h"
#include "farm_state.h"
#include "report/plain_number.h"
#include "report/report_json.h"
#include "report/wording.h"
#include "sequence_standing.h"

namespace {

volatile std::sig_atomic_t endAsked = 0;

void askToEnd(int) {
    endAsked = 1;
}

bool endWasAsked(void*) {
    return endAsked != 0;
}

// The follower's lines, each with its moment, on its standard output (its log); waits that a
// SIGTERM ends.
class LogVoice : public kvt::FarmVoice {
  public:
    void info(const std::string& line) override { say("", line); }
    void warning(const std::string& line) override { say("Warning: ", line); }
    void error(const std::string& line) override { say("Error: ", line); }
    void beginWaits() override {}
    void endWaits() override {}
    bool waitUnlessStopped(unsigned int milliseconds) override {
        return frame::os().sleepUnlessInterrupted(milliseconds, endWasAsked, nullptr);
    }
    bool stopAsked() override { return endWasAsked(nullptr); }

  private:
    static void say(const char* kind, const std::string& line) {
        std::cout << kvt::isoTime(frame::os().wallClockSeconds()) << " " << kind << line
                  << std::endl;
    }
};

// A detached sequence as its report and follow state have it.
struct Detached {
    std::string reportPath;
    kvt::RenderRecord record;
    kvt::FollowState state;
    kvt::Request request;
};

// The report of a detached sequence; false, with why, for any other.
bool readDetachedReport(const std::string& reportPath, kvt::RenderRecord& record,
                        std::string& why) {
    if (!kvt::readReportFile(reportPath, record, why)) return false;
    if (record.detached) return true;
    why = reportPath + " is not the report of a detached sequence (KVT -detach true).";
    return false;
}

// The call's request, as the report keeps its settings.
void takeRequest(Detached& detached) {
    kvt::Request& request = detached.request;
    const kvt::RenderRecord& record = detached.record;
    request.settings = record.settings;
    request.log = record.log;
    request.endFrame = record.lastFrame;
    request.frames = record.listed;
    request.reportPath = detached.reportPath;
    request.pagePath = detached.state.pagePath;
    request.queueTimeoutMilliseconds = detached.state.queueTimeoutMilliseconds;
    request.progress = true;  // its log tells each frame
    kvt::setWatch(request);
}

bool readDetached(const std::string& reportPath, Detached& detached, std::string& why) {
    detached.reportPath = reportPath;
    if (!readDetachedReport(reportPath, detached.record, why)) return false;
    if (!kvt::readFollowStateFile(kvt::followStatePath(reportPath), detached.state, why))
        return false;
    takeRequest(detached);
    return true;
}

// As readDetached, with why on the standard error.
bool readOrSay(const std::string& reportPath, Detached& detached) {
    std::string why;
    if (readDetached(reportPath, detached, why)) return true;
    std::cerr << "kvt_follow: " << why << "\n";
    return false;
}

std::string completedFrames(const kvt::RenderRecord& record) {
    std::vector<long long> completed;
    for (const kvt::FrameRecord& frame : record.frames)
        if (frame.completed()) completed.push_back(frame.frame);
    for (const kvt::FrameRecord& frame : record.carriedOver) completed.push_back(frame.frame);
    std::sort(completed.begin(), completed.end());
    return completed.empty() ? "none" : kvt::farm::runsOf(completed, ", ");
}

// What -cancel says of a sequence that has ended; 0 unless it still runs.
int sayEnded(const std::string& reportPath, const kvt::RenderRecord& record) {
    const std::string trouble = kvt::followerWriteTrouble(record);
    if (!trouble.empty()) std::cout << "KVT: its follower's log says: " << trouble << "\n";
    std::cout << "KVT: the sequence of " << reportPath << " is " << record.state
              << "; completed frames: " << completedFrames(record) << ".\n";
    return record.state == "running" ? 1 : 0;
}

// The follower itself: takes the sequence up and follows it to its end.
int follow(Detached& detached) {
    LogVoice voice;
    kvt::ReportFiles files(detached.reportPath, detached.request.pagePath,
                           detached.request.watch.pollMilliseconds,
                           [&voice](const std::string& line) { voice.warning(line); });
    detached.record.followerPid = static_cast<long long>(getpid());
    kvt::SlurmSequence sequence(detached.request, detached.record, files, voice);
    sequence.stopsAs("cancelled");
    sequence.takeUp(detached.state);
    voice.info("KVT: following " + framesAskedText(detached.record) + " of " +
               detached.record.scene + " (process " + std::to_string(getpid()) + ").");
    files.finish(detached.record);  // at once: the report names its follower
    const kvt::SlurmSequence::Ending ending = sequence.followToTheEnd(nullptr);
    if (ending == kvt::SlurmSequence::Ending::framesFailed)
        voice.error(failuresLine(detached.record));
    return ending == kvt::SlurmSequence::Ending::finished ? 0 : 1;
}

int start(const std::string& reportPath) {
    Detached detached;
    if (!readOrSay(reportPath, detached)) return 1;
    const pid_t child = fork();
    if (child < 0) {
        std::cerr << "kvt_follow: cannot start a follower: fork failed.\n";
        return 1;
    }
    if (child > 0) {
        std::cout << child << "\n";
        return 0;
    }
    // the follower: a session of its own, no terminal, its lines in its log
    setsid();
    for (int fd = 3; fd < 1024; ++fd) close(fd);  // nothing of the host's stays open
    const int nothing = open("/dev/null", O_RDONLY);
    const int log =
        open(detached.record.followerLog.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (nothing >= 0) dup2(nothing, STDIN_FILENO);
    dup2(log >= 0 ? log : open("/dev/null", O_WRONLY), STDOUT_FILENO);
    dup2(STDOUT_FILENO, STDERR_FILENO);
    signal(SIGHUP, SIG_IGN);
    signal(SIGINT, SIG_IGN);
    signal(SIGTERM, askToEnd);
    std::exit(follow(detached));
}

// The words of the process's command line, as it was started.
std::vector<std::string> commandWords(long long pid) {
    std::string text;
    frame::os().readWholeFile(("/proc/" + std::to_string(pid) + "/cmdline").c_str(), text);
    std::vector<std::string> words = kvt::farm::splitAt(text, '\0');
    if (!text.empty() && text.back() == '\0') words.pop_back();  // each word ends with one
    return words;
}

// Whether the process `pid` still runs as the follower of the sequence whose report is
// `reportPath`: a kvt_follow started on that very file. A process number used again, by
// another sequence's follower or by any other program, is not it.
bool followerRuns(long long pid, const std::string& reportPath) {
    if (pid <= 0 || kill(static_cast<pid_t>(pid), 0) != 0) return false;
    const std::vector<std::string> words = commandWords(pid);
    if (words.size() != 3 || words[0].find("kvt_follow") == std::string::npos ||
        words[1] != "--start")
        return false;
    // its report as it named it, from the folder it runs in; both compared as files
    namespace fs = std::filesystem;
    const fs::path named = fs::path(words[2]).is_absolute()
                               ? fs::path(words[2])
                               : fs::path("/proc/" + std::to_string(pid) + "/cwd") / words[2];
    std::error_code unknown, unknownToo;
    const fs::path theirs = fs::canonical(named, unknown);
    const fs::path ours = fs::canonical(reportPath, unknownToo);
    return !unknown && !unknownToo && theirs == ours;
}

// Whether the process `pid` is stopped by a signal: its state in /proc is T (or t, traced).
bool suspended(long long pid) {
    std::string stat;
    frame::os().readWholeFile(("/proc/" + std::to_string(pid) + "/stat").c_str(), stat);
    const std::size_t name = stat.rfind(')');  // the command's name may hold anything
    return name != std::string::npos && name + 2 < stat.size() &&
           (stat[name + 2] == 'T' || stat[name + 2] == 't');
}

kvt::FollowerCondition followerCondition(long long pid, const std::string& reportPath) {
    if (!followerRuns(pid, reportPath)) return kvt::FollowerCondition::gone;
    return suspended(pid) ? kvt::FollowerCondition::suspended : kvt::FollowerCondition::runs;
}

int query(const std::string& reportPath) {
    Detached detached;
    if (!readOrSay(reportPath, detached)) return 1;
    frame::OsServices& os = frame::os();
    kvt::QueueAnswer queue;
    if (detached.record.state == "running") {
        const frame::ProgramRun squeue = os.runProgramWithin(
            kvt::farm::squeueWords(detached.state.jobs), "", kvt::farm::kSlurmCallMilliseconds);
        std::vector<kvt::farm::TaskState> tasks;
        queue.read = squeue.started && squeue.exitCode == 0 &&
                     kvt::farm::parseQueueAnswer(squeue.output, tasks);
        if (!queue.read)
            queue.trouble = !squeue.started || squeue.timedOut
                                ? squeue.failure
                                : kvt::farm::complaint(squeue.errors + squeue.output);
        for (const kvt::farm::TaskState& task : tasks) queue.tasks[{task.job, task.index}] = task;
    }
    std::cout << kvt::standingLine(reportPath, detached.record, detached.state, queue,
                                   followerCondition(detached.record.followerPid, reportPath),
                                   os.wallClockSeconds())
              << "\n";
    return 0;
}

// When the follow state cannot be read (its follower killed while writing it, or the file
// damaged): the sequence as its report has it, its arrays those its attempts ran in, so that
// a cancel still finds its tasks. False, with why, when the report names no array either.
bool fromTheReportAlone(Detached& detached, std::string& why) {
    if (!readDetachedReport(detached.reportPath, detached.record, why)) return false;
    std::set<long long> jobs;
    for (const kvt::FrameRecord& frame : detached.record.frames)
        for (const kvt::Attempt& attempt : frame.attempts)
            if (const long long job = kvt::farm::taskKey(attempt.job).first; job > 0)
                jobs.insert(job);
    const std::string unread = why;
    if (jobs.empty()) {
        why +=
            " Its report names no Slurm job of the sequence either: find its jobs with squeue "
            "(named kvt:" +
            std::filesystem::path(detached.record.scene).filename().string() +
            ":...) and cancel them with scancel.";
        return false;
    }
    detached.state = kvt::FollowState{};
    detached.state.jobs.assign(jobs.begin(), jobs.end());
    takeRequest(detached);
    std::cout << "KVT: " << unread << " The Slurm jobs its report names are cancelled: "
              << kvt::farm::jobsText(detached.state.jobs) << ".\n";
    return true;
}

// Tells the follower to end and waits for it: one suspended by a signal is resumed to hear
// it, and one that has not ended after a minute is killed, each said on the output.
void endFollower(long long pid, const std::string& reportPath) {
    frame::OsServices& os = frame::os();
    const pid_t process = static_cast<pid_t>(pid);
    kill(process, SIGTERM);
    if (suspended(pid)) {
        std::cout << "KVT: the follower (process " << pid
                  << ") was suspended by a signal; it is resumed so that it ends.\n";
        kill(process, SIGCONT);
    }
    constexpr double kWaitMilliseconds = 60000;
    const double until = os.nowMilliseconds() + kWaitMilliseconds;
    while (os.nowMilliseconds() < until && followerRuns(pid, reportPath)) os.sleepMilliseconds(200);
    if (!followerRuns(pid, reportPath)) return;
    kill(process, SIGKILL);
    std::cout << "KVT: the follower (process " << pid
              << ") had not ended after a minute; it was killed, and its tasks are cancelled "
                 "from here.\n";
}

int cancel(const std::string& reportPath) {
    // the report alone names the follower, so that a damaged follow state does not keep it
    kvt::RenderRecord record;
    std::string why;
    if (!readDetachedReport(reportPath, record, why)) {
        std::cerr << "kvt_follow: " << why << "\n";
        return 1;
    }
    if (record.state == "running" && followerRuns(record.followerPid, reportPath)) {
        // the follower cancels its tasks and finishes the report: wait for the report to say so
        endFollower(record.followerPid, reportPath);
        if (!readDetachedReport(reportPath, record, why)) {
            std::cerr << "kvt_follow: " << why << "\n";
            return 1;
        }
    }
    if (record.state != "running") return sayEnded(reportPath, record);
    Detached detached;
    if (!readDetached(reportPath, detached, why) && !fromTheReportAlone(detached, why)) {
        std::cerr << "kvt_follow: " << why << "\n";
        return 1;
    }
    // no follower keeps it: its tasks are cancelled from here
    struct Plain : kvt::FarmVoice {
        void info(const std::string& line) override { std::cout << line << "\n"; }
        // on the output, which the host shows when the cancel succeeds; a failed one's error
        // line says what its warnings said
        void warning(const std::string& line) override { std::cout << line << "\n"; }
        // the host's -cancel puts its own "Failure Error : KVT -cancel: " before it
        void error(const std::string& line) override {
            const std::string host = "Failure Error : KVT ";
            std::cerr << (line.compare(0, host.size(), host) == 0 ? line.substr(host.size()) : line)
                      << "\n";
        }
        void beginWaits() override {}
        void endWaits() override {}
        bool waitUnlessStopped(unsigned int) override { return true; }
    } voice;
    kvt::ReportFiles files(reportPath, detached.request.pagePath,
                           detached.request.watch.pollMilliseconds,
                           [&voice](const std::string& line) { voice.warning(line); });
    kvt::SlurmSequence sequence(detached.request, detached.record, files, voice);
    sequence.stopsAs("cancelled");
    sequence.takeUp(detached.state);
    sequence.stop();
    if (detached.record.state == "running") return 1;  // its error line says what still runs
    return sayEnded(reportPath, detached.record);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc == 3 ? argv[1] : "";
    if (mode == "--start") return start(argv[2]);
    if (mode == "--cancel") return cancel(argv[2]);
    if (mode == "--query") return query(argv[2]);
    std::cerr << "usage: kvt_follow --start REPORT | --cancel REPORT | --query REPORT\n";
    return 2;
}
