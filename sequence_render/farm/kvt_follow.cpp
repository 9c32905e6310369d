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
#include <iostream>
#include <string>

#include "farm_sequence.h"
#include "farm_state.h"
#include "plain_number.h"
#include "report_json.h"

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

bool readDetached(const std::string& reportPath, Detached& detached, std::string& why) {
    frame::OsServices& os = frame::os();
    detached.reportPath = reportPath;
    if (!kvt::readReportFile(reportPath, detached.record, why)) return false;
    if (!detached.record.detached) {
        why = reportPath + " is not the report of a detached sequence (KVT -detach true).";
        return false;
    }
    const std::string statePath = kvt::followStatePath(reportPath);
    std::string text;
    if (!os.readWholeFile(statePath.c_str(), text) ||
        !kvt::readFollowState(text, detached.state, why)) {
        why = "cannot read the follow state " + statePath + (why.empty() ? "" : ": " + why) + ".";
        return false;
    }
    // the call's request, as the report keeps its settings
    kvt::Request& request = detached.request;
    const kvt::RenderRecord& record = detached.record;
    request.settings = record.settings;
    request.log = record.log;
    request.endFrame = record.lastFrame;
    request.frames = record.listed;
    request.reportPath = reportPath;
    request.pagePath = detached.state.pagePath;
    request.queueTimeoutMilliseconds = detached.state.queueTimeoutMilliseconds;
    request.progress = true;  // its log tells each frame
    kvt::setWatch(request);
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
    voice.info("KVT: following " + detached.record.framesAskedText() + " of " +
               detached.record.scene + " (process " + std::to_string(getpid()) + ").");
    files.finish(detached.record);  // at once: the report names its follower
    const kvt::SlurmSequence::Ending ending = sequence.followToTheEnd(nullptr);
    if (ending == kvt::SlurmSequence::Ending::framesFailed)
        voice.error(detached.record.failuresLine());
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

// Whether the process `pid` is a follower that still runs.
bool followerRuns(long long pid) {
    if (pid <= 0 || kill(static_cast<pid_t>(pid), 0) != 0) return false;
    std::string commandLine;
    frame::os().readWholeFile(("/proc/" + std::to_string(pid) + "/cmdline").c_str(), commandLine);
    return commandLine.find("kvt_follow") != std::string::npos;
}

int cancel(const std::string& reportPath) {
    Detached detached;
    if (!readOrSay(reportPath, detached)) return 1;
    frame::OsServices& os = frame::os();
    if (detached.record.state == "running" && followerRuns(detached.record.followerPid)) {
        // the follower cancels its tasks and finishes the report: wait for the report to say so
        kill(static_cast<pid_t>(detached.record.followerPid), SIGTERM);
        constexpr double kWaitMilliseconds = 60000;
        const double until = os.nowMilliseconds() + kWaitMilliseconds;
        while (os.nowMilliseconds() < until && followerRuns(detached.record.followerPid))
            os.sleepMilliseconds(200);
        if (!readOrSay(reportPath, detached)) return 1;
    }
    if (detached.record.state != "running") return sayEnded(reportPath, detached.record);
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
    std::cerr << "usage: kvt_follow --start REPORT | --cancel REPORT\n";
    return 2;
}
