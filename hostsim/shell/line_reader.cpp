#include "shell/line_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>

#if defined(BRELT_WITH_LIBEDIT)
#include <histedit.h>
#endif

namespace hostsim {

std::size_t LineReader::wordStart(const std::string& before) {
    const std::size_t blank = before.find_last_of(" \t;(){}`,=");
    return blank == std::string::npos ? 0 : blank + 1;
}

#if defined(BRELT_WITH_LIBEDIT)

namespace {

constexpr int kHistorySize = 1000;
const char* currentPrompt = "";

char* showPrompt(EditLine*) {
    return const_cast<char*>(currentPrompt);
}

}  // namespace

namespace {

struct Completion {
    LineReader::Completer completer;
    std::string after;  // what follows the only word that fits
};

}  // namespace

struct LineReader::State {
    EditLine* editor = nullptr;
    History* history = nullptr;
    HistEvent event{};
    std::string historyFile;
    Completion completion;
};

namespace {

unsigned char completeWord(EditLine* editor, int) {
    const Completion* completion = nullptr;
    el_get(editor, EL_CLIENTDATA, &completion);
    const LineInfo* line = el_line(editor);
    const std::string before(line->buffer, static_cast<std::size_t>(line->cursor - line->buffer));
    const std::string word = before.substr(LineReader::wordStart(before));
    std::vector<std::string> candidates;
    if (completion != nullptr && completion->completer)
        for (std::string& candidate : completion->completer(before))
            if (candidate.compare(0, word.size(), word) == 0) candidates.push_back(candidate);
    if (candidates.empty()) return CC_REFRESH_BEEP;
    std::sort(candidates.begin(), candidates.end());
    candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
    std::string common = candidates.front();
    for (const std::string& candidate : candidates) {
        std::size_t same = 0;
        while (same < common.size() && same < candidate.size() && common[same] == candidate[same])
            ++same;
        common.resize(same);
    }
    // a folder goes on with its entries, not with what follows a word
    if (candidates.size() == 1 && common.back() != '/') common += completion->after;
    if (common.size() > word.size()) {
        el_insertstr(editor, common.substr(word.size()).c_str());
        return CC_REFRESH;
    }
    std::string listed = "\n";
    for (const std::string& candidate : candidates) listed += candidate + "  ";
    std::fputs((listed + "\n").c_str(), stdout);
    return CC_REDISPLAY;
}

}  // namespace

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
    el_set(state_->editor, EL_CLIENTDATA, &state_->completion);
    el_set(state_->editor, EL_ADDFN, "hostsim-complete", "complete a command or a flag",
           completeWord);
    el_set(state_->editor, EL_BIND, "^I", "hostsim-complete", nullptr);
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

void LineReader::setCompleter(Completer completer, const std::string& after) {
    state_->completion = {std::move(completer), after};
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

void LineReader::setCompleter(Completer, const std::string&) {}

bool LineReader::editing() {
    return false;
}

#endif

}  // namespace hostsim
