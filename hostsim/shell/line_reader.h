// The lines typed at the shell's prompt: with line editing and a history file where the build
// has libedit, plain lines otherwise.
#ifndef HOSTSIM_SHELL_LINE_READER_H
#define HOSTSIM_SHELL_LINE_READER_H

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace hostsim {

class LineReader {
  public:
    // `historyFile` is read now and extended with every line entered; empty: no history.
    explicit LineReader(const std::string& historyFile, std::FILE* input = stdin,
                        std::FILE* output = stdout);
    ~LineReader();
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;

    enum class Got { line, interrupted, end };
    // Shows the prompt and reads one line (without its line break). An interrupt() once the
    // read has begun, before or while it waits, discards what was typed: Got::interrupted.
    Got read(const char* prompt, std::string& line);
    // Ctrl-C at the prompt: safe in a signal handler and from any thread.
    static void interrupt();
    // Tab: given the line up to the cursor, the words that could stand where the word at the
    // cursor is. One is completed (with `after` after it), several are completed as far as
    // they agree and then listed. Only where lines are edited.
    using Completer = std::function<std::vector<std::string>(const std::string& before)>;
    void setCompleter(Completer completer, const std::string& after);
    // Where the word at the cursor starts in `before`.
    static std::size_t wordStart(const std::string& before);

    // Keeps an entered statement in the history (and its file).
    void remember(const std::string& entry);

    // Whether lines are edited (libedit) or read plainly.
    static bool editing();

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace hostsim

#endif
