// What KVT says to Slurm and reads back from it, as plain text in and out: the task's command
// line, the submission's words, the queue's answers. Nothing here runs a program.
#ifndef BRELT_SEQUENCE_RENDER_SLURM_SLURM_WORDS_H
#define BRELT_SEQUENCE_RENDER_SLURM_SLURM_WORDS_H

#include <string>
#include <utility>
#include <vector>

namespace kvt {
namespace farm {

// Splits a command line into words the way a POSIX shell quotes them, and nothing more: blanks
// separate words; '...' keeps everything; "..." keeps everything but \" \\ \$ \` and a
// backslash before a line break; a backslash outside quotes keeps the next character. No
// expansion of any kind. False, with the reason, for an unclosed quote or no words at all.
bool splitWords(const std::string& line, std::vector<std::string>& words, std::string& error);

// The parts of `text` between the separators (one, empty, for an empty text).
std::vector<std::string> splitAt(const std::string& text, char separator);

// `pattern` with each "{frame}" replaced by the frame's number, scanning left to right.
std::string logForFrame(const std::string& pattern, long long frame);

// Ascending numbers with no repeats as runs: "0-7", "0,2,5-7" with the separator ",".
std::string runsOf(const std::vector<long long>& numbers, const char* separator);
// "57, 58": job ids as a line names them.
std::string jobsText(const std::vector<long long>& jobs);

// Slurm's --array value for these task indices (ascending, no repeats), with "%N" after the
// runs when at most N may run at once (N > 0).
std::string arrayIndices(const std::vector<long long>& indices, int maxRunning);

// A job's name that says which scene and which frames: "kvt:shot.scene:1-8". Only the
// scene's file name, with anything but letters, digits, '.', '-' and '_' made '_'.
std::string jobName(const std::string& scene, long long first, long long last);

// Everything one submission needs; the task for index I renders frame firstFrame + I, or with
// chunks the frames chunks[I], one after another.
struct Submission {
    std::string jobName;
    std::string partition;                   // empty: the cluster's default
    int maxRunning = 0;                      // 0: no limit of our own
    std::vector<std::string> submitOptions;  // each one sbatch word, after ours
    std::vector<std::string> taskWords;      // the task's command line, placeholders unfilled
    std::string scene;
    std::string logPattern;
    long long firstFrame = 0;
    std::vector<std::vector<long long>> chunks;  // -framesPerTask: each task's frames
    long long after = 0;                         // a job this one waits for to end (0: none)
};

// Slurm's own default for the task indices of one job array (they stay below it).
constexpr long long kDefaultMaxArraySize = 1001;

// The MaxArraySize in `scontrol show config`'s answer; kDefaultMaxArraySize when it has none.
long long maxArraySize(const std::string& config);

// The sbatch command line that submits the tasks of `indices`; the job script (kTaskScript)
// goes on its standard input.
std::vector<std::string> sbatchWords(const Submission& submission,
                                     const std::vector<long long>& indices);

// The job script (task.sh, compiled in): it fills {frame}, {scene} and {log} in each word of
// the task's command line and runs it as it stands, with no shell reading the words.
extern const char* const kTaskScript;

// The squeue command line that lists every task of these jobs, finished ones too, in the form
// parseQueue reads.
std::vector<std::string> squeueWords(const std::vector<long long>& jobs);

// One task as the queue shows it.
struct TaskState {
    long long job = 0;    // the array's job id
    long long index = 0;  // the task's index in it
    std::string state;    // "PENDING", "RUNNING", "FAILED", ...
    std::string reason;   // "None", "NonZeroExitCode", "JobArrayTaskLimit", ...
    int waitStatus = 0;   // as wait() reports it: exit code * 256, or the signal
    // When it began to run, in seconds since 1970, to the whole second Slurm gives; 0 while
    // it has not (or squeue does not say).
    double startedAt = 0;

    std::string id() const;  // "57_3", the form scancel takes
    bool running() const;    // its program runs (or is being ended)
    bool ended() const;      // it will not run again
    // "FAILED, NonZeroExitCode, exit code 3", "CANCELLED, signal 15", "TIMEOUT"
    std::string describe() const;
};

// The (job, index) of a task's id ("57_3"); (0, 0) for any other text.
std::pair<long long, long long> taskKey(const std::string& id);

// The tasks in squeueWords' output; lines of any other form are passed over. A job array
// not yet split into tasks shows as one line per task.
std::vector<TaskState> parseQueue(const std::string& output);

// The tasks of a whole answer of squeueWords; false when a line is not of its form (a
// header or an array not yet split into tasks is), so that nothing is decided from an answer
// that was not read.
bool parseQueueAnswer(const std::string& output, std::vector<TaskState>& tasks);

// The option an sbatch word sets, when KVT sets it itself and it may not be given again
// ("--array" for "-a", "-Ha0-1", "--arr=5" and "--array=0-20%1"; "--job-name", "--parsable",
// "--wrap", each by any abbreviation sbatch takes); else "".
std::string optionKvtSets(const std::string& word);

// The job id in sbatch --parsable's answer ("57" or "57;cluster"); false when there is none.
bool parseJobId(const std::string& output, long long& job);

// How long one call of a Slurm client may take before it is ended and taken as not answering:
// a scheduler that is up answers within seconds; one that hangs must not hang KVT.
constexpr unsigned int kSlurmCallMilliseconds = 30000;  // squeue, scancel, scontrol
constexpr unsigned int kSubmitMilliseconds = 60000;     // sbatch, which may wait on a busy one

// A program's complaint on one line: its lines joined by "; ", each without the
// "sbatch: error: " kind of prefix.
std::string complaint(const std::string& errors);

}  // namespace farm
}  // namespace kvt

#endif
