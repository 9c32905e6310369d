#include "shell/line_reader.h"

#include <cerrno>
#include <cstdio>

#if defined(BRELT_WITH_LIBEDIT)
#include <histedit.h>
#endif

namespace hostsim {

#if defined(BRELT_WITH_LIBEDIT)

namespace {

constexpr int kHistorySize = 1000;
const char* currentPrompt = "";

char* showPrompt(EditLine*) {
    return const_cast<char*>(currentPrompt);
}

}  // namespace

struct LineReader::State {
    EditLine* editor = nullptr;
    History* history = nullptr;
    HistEvent event{};
    std::string historyFile;
};

LineReader::LineReader(const std::string& historyFile) : state_(std::make_unique<State>()) {
    state_->historyFile = historyFile;
    state_->history = history_init();
    history(state_->history, &state_->event, H_SETSIZE, kHistorySize);
    history(state_->history, &state_->event, H_SETUNIQUE, 1);
    if (!historyFile.empty()) history(state_->history, &state_->event, H_LOAD, historyFile.c_str());
    state_->editor = el_init("hostsim", stdin, stdout, stderr);
    el_set(state_->editor, EL_EDITOR, "emacs");
    el_set(state_->editor, EL_PROMPT, showPrompt);
    el_set(state_->editor, EL_HIST, history, state_->history);
    el_source(state_->editor, nullptr);  // the user's own ~/.editrc, as other libedit programs
}

LineReader::~LineReader() {
    el_end(state_->editor);
    history_end(state_->history);
}

LineReader::Got LineReader::read(const char* prompt, std::string& line) {
    currentPrompt = prompt;
    int count = 0;
    errno = 0;
    const char* got = el_gets(state_->editor, &count);
    if (got == nullptr) {
        if (count == -1 && errno == EINTR) {
            el_reset(state_->editor);
            return Got::interrupted;
        }
        return Got::end;
    }
    line.assign(got, static_cast<std::size_t>(count));
    if (!line.empty() && line.back() == '\n') line.pop_back();
    return Got::line;
}

void LineReader::remember(const std::string& entry) {
    if (entry.find_first_not_of(" \t\n") == std::string::npos) return;
    std::string kept = entry;
    while (!kept.empty() && kept.back() == '\n') kept.pop_back();
    history(state_->history, &state_->event, H_ENTER, kept.c_str());
    if (!state_->historyFile.empty())
        history(state_->history, &state_->event, H_SAVE, state_->historyFile.c_str());
}

bool LineReader::editing() {
    return true;
}

#else

struct LineReader::State {};

LineReader::LineReader(const std::string&) : state_(std::make_unique<State>()) {}

LineReader::~LineReader() = default;

LineReader::Got LineReader::read(const char* prompt, std::string& line) {
    std::fputs(prompt, stdout);
    std::fflush(stdout);
    line.clear();
    for (;;) {
        errno = 0;
        const int c = std::fgetc(stdin);
        if (c == EOF) {
            const bool interrupted = errno == EINTR;
            std::clearerr(stdin);
            if (interrupted) return Got::interrupted;
            return line.empty() ? Got::end : Got::line;
        }
        if (c == '\n') return Got::line;
        line += static_cast<char>(c);
    }
}

void LineReader::remember(const std::string&) {}

bool LineReader::editing() {
    return false;
}

#endif

}  // namespace hostsim
