// The lines typed at the shell's prompt: with line editing and a history file where the build
// has libedit, plain lines otherwise.
#ifndef HOSTSIM_SHELL_LINE_READER_H
#define HOSTSIM_SHELL_LINE_READER_H

#include <memory>
#include <string>

namespace hostsim {

class LineReader {
  public:
    // `historyFile` is read now and extended with every line entered; empty: no history.
    explicit LineReader(const std::string& historyFile);
    ~LineReader();
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;

    enum class Got { line, interrupted, end };
    // Shows the prompt and reads one line (without its line break). A signal that arrives
    // meanwhile (Ctrl-C) discards what was typed: Got::interrupted.
    Got read(const char* prompt, std::string& line);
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
