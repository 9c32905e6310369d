/*
 * Builds the words of the Slurm commands and reads their answers back; it works on text alone and
 * starts no process. sbatchWords writes a submission, and parseJobId reads the job number that its
 * --parsable option asks for. squeueWords and parseQueue are a pair: the fields asked, their order
 * and kQueueFields must agree, or lines are dropped or misread. Numbers in the answers go through
 * readDecimal, so each is read whole or not at all.
 */
#include "slurm_words.h"

#include <cstdlib>

#include "report/plain_number.h"

namespace kvt {
namespace farm {
namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// The whole text as a decimal number that fits in a long long; false otherwise.
bool readDecimal(const std::string& text, long long& value) {
    // Any 18 digits fit in a long long, so strtoll cannot overflow. Signs and blanks are refused
    // too, so callers trim first.
    if (text.empty() || text.size() > 18) return false;
    for (const char c : text)
        if (!isDigit(c)) return false;
    value = std::strtoll(text.c_str(), nullptr, 10);
    return true;
}

}  // namespace

std::vector<std::string> splitAt(const std::string& text, char separator) {
    // Starting with one empty part makes n separators give n + 1 parts: "a||" at '|' gives "a", ""
    // and "". parseQueue counts on this, and empty text gives one empty part.
    std::vector<std::string> parts(1);
    for (const char c : text) {
        if (c == separator)
            parts.emplace_back();
        else
            parts.back() += c;
    }
    return parts;
}

bool splitWords(const std::string& line, std::vector<std::string>& words, std::string& error) {
    words.clear();
    std::string word;
    // Kept apart from word.empty(), so that a quoted empty text, '' or "", still counts as a word.
    bool inWord = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (isBlank(c)) {
            if (inWord) words.push_back(word);
            word.clear();
            inWord = false;
            continue;
        }
        inWord = true;
        if (c == '\\') {
            if (++i == line.size()) {
                error = "it ends with a lone backslash";
                return false;
            }
            if (line[i] != '\n') word += line[i];  // a backslash-newline joins two lines
        } else if (c == '\'') {
            const std::size_t close = line.find('\'', i + 1);
            if (close == std::string::npos) {
                error = "a ' is not closed";
                return false;
            }
            // Nothing is special between single quotes, not even a backslash. i then stands on the
            // closing quote, and the loop steps past it.
            word.append(line, i + 1, close - i - 1);
            i = close;
        } else if (c == '"') {
            for (++i;; ++i) {
                if (i == line.size()) {
                    error = "a \" is not closed";
                    return false;
                }
                if (line[i] == '"') break;
                if (line[i] == '\\' && i + 1 < line.size()) {
                    const char next = line[i + 1];
                    // Between double quotes a backslash escapes only these characters. Before any
                    // other it stays in the word, so "a\d" keeps its backslash.
                    if (next == '"' || next == '\\' || next == '$' || next == '`' || next == '\n') {
                        if (next != '\n') word += next;
                        ++i;
                        continue;
                    }
                }
                word += line[i];
            }
        } else {
            word += c;
        }
    }
    if (inWord) words.push_back(word);
    if (words.empty()) {
        error = "it holds no words";
        return false;
    }
    return true;
}

// Replaces every {frame}, without padding: "f{frame}/r.{frame}.log" for frame 12 gives
// "f12/r.12.log". A pattern without it comes back unchanged.
std::string logForFrame(const std::string& pattern, long long frame) {
    static const std::string kPlaceholder = "{frame}";
    std::string log;
    std::size_t from = 0;
    for (std::size_t at; (at = pattern.find(kPlaceholder, from)) != std::string::npos;) {
        log.append(pattern, from, at - from);
        log += std::to_string(frame);
        from = at + kPlaceholder.size();
    }
    return log.append(pattern, from, std::string::npos);
}

std::string jobsText(const std::vector<long long>& jobs) {
    std::string text;
    for (const long long job : jobs) text += (text.empty() ? "" : ", ") + std::to_string(job);
    return text;
}

// Joins only neighbours that rise by one, so the numbers should come ascending: 1, 2, 3, 5 with
// "," gives "1-3,5". A repeated number starts a run of its own.
std::string runsOf(const std::vector<long long>& numbers, const char* separator) {
    std::string runs;
    for (std::size_t i = 0; i < numbers.size();) {
        std::size_t last = i;
        while (last + 1 < numbers.size() && numbers[last + 1] == numbers[last] + 1) ++last;
        if (!runs.empty()) runs += separator;
        runs += std::to_string(numbers[i]);
        if (last > i) runs += '-' + std::to_string(numbers[last]);
        i = last + 1;
    }
    return runs;
}

// Indices 1, 2, 3, 7 with maxRunning 4 give "1-3,7%4", where Slurm reads %4 as the most tasks to
// run at once. With 0 no limit is written.
std::string arrayIndices(const std::vector<long long>& indices, int maxRunning) {
    std::string value = runsOf(indices, ",");
    if (maxRunning > 0) value += '%' + std::to_string(maxRunning);
    return value;
}

// "/p/shot 1.ma" with frames 1 to 8 gives "kvt:shot_1.ma:1-8". Characters are replaced byte by
// byte, so a letter of two bytes becomes two underscores.
std::string jobName(const std::string& scene, long long first, long long last) {
    const std::size_t slash = scene.find_last_of("/\\");
    std::string name = slash == std::string::npos ? scene : scene.substr(slash + 1);
    for (char& c : name) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || isDigit(c) ||
                           c == '.' || c == '-' || c == '_';
        if (!plain) c = '_';
    }
    // Only the scene's part is cut, so the frames at the end stay whole. The name is plain ASCII
    // by now, and the cut cannot split a character.
    if (name.size() > 80) name.resize(80);
    return "kvt:" + name + ":" + std::to_string(first) + "-" + std::to_string(last);
}

std::vector<std::string> sbatchWords(const Submission& submission,
                                     const std::vector<long long>& indices) {
    std::vector<std::string> words = {
        "sbatch", "--parsable", "--job-name=" + submission.jobName,
        "--array=" + arrayIndices(indices, submission.maxRunning),
        // the renderer writes its own log; the task's output would only litter the folder
        "--output=/dev/null"};
    if (!submission.partition.empty()) words.push_back("--partition=" + submission.partition);
    // afterany waits for the earlier job to end, however it ended, so a failed task there does not
    // hold this job back. 0 means no job to wait for.
    if (submission.after > 0)
        words.push_back("--dependency=afterany:" + std::to_string(submission.after));
    // These must stay before the script, since sbatch hands whatever follows the script to it as
    // arguments.
    words.insert(words.end(), submission.submitOptions.begin(), submission.submitOptions.end());
    // the script comes on standard input; the words after it are its arguments
    words.push_back("/dev/stdin");
    if (submission.chunks.empty()) {
        words.push_back(std::to_string(submission.firstFrame));
    } else {
        // Two tasks, one with frames 1 and 2 and one with 5, give the single word "frames:1,2;5".
        // The prefix tells it from the bare first frame passed above.
        std::string frames = "frames:";
        for (std::size_t task = 0; task < submission.chunks.size(); ++task) {
            if (task > 0) frames += ';';
            for (std::size_t n = 0; n < submission.chunks[task].size(); ++n)
                frames += (n > 0 ? "," : "") + std::to_string(submission.chunks[task][n]);
        }
        words.push_back(frames);
    }
    words.push_back(submission.scene);
    words.push_back(submission.logPattern);
    words.insert(words.end(), submission.taskWords.begin(), submission.taskWords.end());
    return words;
}

// The fields squeueWords asks for, each ended by '|'.
constexpr std::size_t kQueueFields = 5;

std::vector<std::string> squeueWords(const std::vector<long long>& jobs) {
    std::string list;
    for (const long long job : jobs) list += (list.empty() ? "" : ",") + std::to_string(job);
    // --states=all keeps ended tasks in the answer, which squeue leaves out by default, and
    // --array gives each task its own line. parseQueue reads the fields by position, so a change
    // here needs one there and in kQueueFields.
    return {"squeue",         "--noheader",
            "--array",        "--states=all",
            "--jobs=" + list, "--Format=JobArrayID:|,State:|,Reason:|,exit_code:|,StartTime:|"};
}

// Job 57 with index 11 gives "57_11", the form that parseQueue and taskKey take apart.
std::string TaskState::id() const {
    return std::to_string(job) + "_" + std::to_string(index);
}

// PENDING, like any state in neither list, is neither running nor ended, so callers must expect
// both answers to be false.
bool TaskState::running() const {
    return state == "RUNNING" || state == "COMPLETING" || state == "SIGNALING" ||
           state == "STAGE_OUT";
}

bool TaskState::ended() const {
    static const char* const kEnded[] = {"COMPLETED", "FAILED",       "CANCELLED",     "TIMEOUT",
                                         "NODE_FAIL", "BOOT_FAIL",    "OUT_OF_MEMORY", "PREEMPTED",
                                         "DEADLINE",  "SPECIAL_EXIT", "REVOKED"};
    for (const char* name : kEnded)
        if (state == name) return true;
    return false;
}

std::string TaskState::describe() const {
    std::string details;
    if (!reason.empty() && reason != "None") details = reason;
    // The status is laid out as wait() gives it: the signal in the low seven bits, the exit code
    // in the eight bits above the first byte. So 9 is signal 9, 256 is exit code 1 and 32512 is
    // exit code 127.
    const int signal = waitStatus & 0x7f;
    const int code = (waitStatus >> 8) & 0xff;
    std::string ending;
    if (signal != 0)
        ending = "signal " + std::to_string(signal);
    else if (code != 0)
        ending = "exit code " + std::to_string(code) +
                 (code == 127 ? ": the task's command was not found" : "");
    if (!ending.empty()) details += (details.empty() ? "" : ", ") + ending;
    // FAILED with the reason NonZeroExitCode and status 256 gives "FAILED, NonZeroExitCode, exit
    // code 1"; without details the state stands alone.
    return details.empty() ? state : state + ", " + details;
}

// Skips lines it cannot read without a word; parseQueueAnswer is the one that refuses an answer of
// the wrong shape.
std::vector<TaskState> parseQueue(const std::string& output) {
    std::vector<TaskState> tasks;
    for (const std::string& line : splitAt(output, '\n')) {
        const std::vector<std::string> fields = splitAt(line, '|');
        // each field ended by '|', so an empty one after the last
        if (fields.size() != kQueueFields + 1) continue;
        auto trimmed = [](std::string text) {
            while (!text.empty() && isBlank(text.back())) text.pop_back();
            while (!text.empty() && isBlank(text.front())) text.erase(0, 1);
            return text;
        };
        TaskState task;
        const std::string id = trimmed(fields[0]);
        const std::size_t underscore = id.find('_');
        long long status = 0;
        // An id for several tasks at once, such as "57_[1-4]", fails here, as its index is no
        // plain number. The limit on the status keeps it to the 16 bits that describe() takes
        // apart.
        if (underscore == std::string::npos || !readDecimal(id.substr(0, underscore), task.job) ||
            !readDecimal(id.substr(underscore + 1), task.index) ||
            !readDecimal(trimmed(fields[3]), status) || status > 0xffff)
            continue;
        task.state = trimmed(fields[1]);
        task.reason = trimmed(fields[2]);
        task.waitStatus = static_cast<int>(status);
        // "N/A" or an expected start while it waits
        if (task.running() || task.ended()) localMoment(trimmed(fields[4]), task.startedAt);
        if (!task.state.empty()) tasks.push_back(task);
    }
    return tasks;
}

// Takes the number from a line such as "MaxArraySize = 1001". A line whose value is no number
// above zero is passed over, and the default answers when none is left.
long long maxArraySize(const std::string& config) {
    for (std::string line : splitAt(config, '\n')) {
        if (line.compare(0, 12, "MaxArraySize") != 0) continue;
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos) continue;
        line = line.substr(equals + 1);
        while (!line.empty() && isBlank(line.front())) line.erase(0, 1);
        while (!line.empty() && isBlank(line.back())) line.pop_back();
        long long size = 0;
        if (readDecimal(line, size) && size > 0) return size;
    }
    return kDefaultMaxArraySize;
}

// Numbers sort as tasks do: 57_9 comes before 57_11, while as text it would come after. An id that
// cannot be read gives {0, 0}.
std::pair<long long, long long> taskKey(const std::string& id) {
    const std::size_t underscore = id.find('_');
    long long job = 0, index = 0;
    if (underscore == std::string::npos || !readDecimal(id.substr(0, underscore), job) ||
        !readDecimal(id.substr(underscore + 1), index))
        return {0, 0};
    return {job, index};
}

// Every line is checked before `tasks` is touched, so a stray message among them leaves it as it
// was. Empty output is a good answer with no tasks. Only the number of fields counts here; a line
// with an unreadable id passes and is then skipped by parseQueue.
bool parseQueueAnswer(const std::string& output, std::vector<TaskState>& tasks) {
    for (const std::string& line : splitAt(output, '\n')) {
        bool blank = true;
        for (const char c : line) blank = blank && isBlank(c);
        if (!blank && splitAt(line, '|').size() != kQueueFields + 1) return false;
    }
    tasks = parseQueue(output);
    return true;
}

std::string optionKvtSets(const std::string& word) {
    // sbatch reads its words as getopt_long does: a long option by any abbreviation of its
    // name, and short options in a group ("-Ha0-1"), where one that takes a value takes the
    // rest of the word.
    static const std::pair<const char*, char> kOwn[] = {
        {"array", 'a'}, {"job-name", 'J'}, {"parsable", '\0'}, {"wrap", '\0'}};
    // sbatch's short options that take no value (-k's value is optional, so it takes the rest)
    static const std::string kAlone = "hHIOQsuvVW";
    if (word.compare(0, 2, "--") == 0) {
        // For "--array=0-3" the '=' is at 7, so five characters are taken: "array". Without '='
        // the count is huge and substr takes the rest.
        const std::string name = word.substr(2, word.find('=') - 2);
        if (name.empty()) return "";
        for (const auto& [own, letter] : kOwn)
            if (std::string(own).compare(0, name.size(), name) == 0) return std::string("--") + own;
        return "";
    }
    // In "-Ha0-1" the H takes no value, so the walk goes on to a, which is --array. In "-pJ" the p
    // takes the rest as its value, so the J is not read as --job-name.
    for (std::size_t at = 1; at < word.size(); ++at) {
        for (const auto& [own, letter] : kOwn)
            if (letter != '\0' && word[at] == letter) return std::string("--") + own;
        if (kAlone.find(word[at]) == std::string::npos) break;  // the rest is its value
    }
    return "";
}

// sbatch --parsable prints the job number, and after a ';' the cluster's name if there is one:
// "57;west" gives 57.
bool parseJobId(const std::string& output, long long& job) {
    std::string first = output.substr(0, output.find_first_of(";\n"));
    while (!first.empty() && isBlank(first.back())) first.pop_back();
    return readDecimal(first, job);
}

std::string complaint(const std::string& errors) {
    std::string joined;
    for (std::string line : splitAt(errors, '\n')) {
        while (!line.empty() && isBlank(line.back())) line.pop_back();
        if (line.empty()) continue;
        // "sbatch: error: text" and "squeue: fatal: text" lose their first two words
        const std::size_t colon = line.find(": ");
        // The 9 is two characters for ": " and seven for "error: " or "fatal: ", so "sbatch:
        // error: Invalid partition" becomes "Invalid partition".
        if (colon != std::string::npos && (line.compare(colon + 2, 7, "error: ") == 0 ||
                                           line.compare(colon + 2, 7, "fatal: ") == 0))
            line.erase(0, colon + 9);
        joined += (joined.empty() ? "" : "; ") + line;
    }
    return joined;
}

}  // namespace farm
}  // namespace kvt
