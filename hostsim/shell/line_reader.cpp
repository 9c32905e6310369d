#include "shell/line_reader.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cwchar>

#if defined(BRELT_WITH_LIBEDIT)
#include <histedit.h>
#endif
#if !defined(_WIN32)
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#endif

namespace hostsim {

namespace {

enum class ByteRead { byte, end, interrupted };

#if !defined(_WIN32)

// Ctrl-C at the prompt writes a byte here. The read waits on this pipe beside the terminal, so
// a Ctrl-C that comes before the wait begins (while the prompt is still being set up, or on
// another thread) ends the read too; an interrupted system call alone would miss it and leave
// the prompt waiting for a key. Without the pipe (it could not be made) poll skips it.
int interruptPipe[2] = {-1, -1};

void openInterruptPipe() {
    if (interruptPipe[0] >= 0 || pipe(interruptPipe) != 0) return;
    for (const int end : interruptPipe) {
        fcntl(end, F_SETFD, FD_CLOEXEC);
        fcntl(end, F_SETFL, fcntl(end, F_GETFL) | O_NONBLOCK);
    }
}

// Forgets every Ctrl-C so far: one from before a prompt belongs to what ran then.
void forgetInterrupts() {
    char drained[64];
    while (read(interruptPipe[0], drained, sizeof drained) > 0) {
    }
}

ByteRead readByte(std::FILE* input, unsigned char& byte) {
    const int fd = fileno(input);
    for (;;) {
        pollfd waits[2] = {{fd, POLLIN, 0}, {interruptPipe[0], POLLIN, 0}};
        if (poll(waits, 2, -1) < 0) {
            if (errno == EINTR) continue;  // a signal other than Ctrl-C: the pipe says which
            return ByteRead::end;
        }
        if (waits[1].revents != 0) {
            forgetInterrupts();
            return ByteRead::interrupted;
        }
        if (waits[0].revents == 0) continue;
        const ssize_t got = ::read(fd, &byte, 1);
        if (got == 1) return ByteRead::byte;
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        return ByteRead::end;
    }
}

#else

void openInterruptPipe() {}
void forgetInterrupts() {}

// The console's Ctrl-C handler runs on a thread of its own and ends the read (EINTR).
ByteRead readByte(std::FILE* input, unsigned char& byte) {
    errno = 0;
    const int c = std::fgetc(input);
    if (c != EOF) {
        byte = static_cast<unsigned char>(c);
        return ByteRead::byte;
    }
    const bool interrupted = errno == EINTR;
    std::clearerr(input);
    return interrupted ? ByteRead::interrupted : ByteRead::end;
}

#endif

}  // namespace

#if !defined(_WIN32)

void LineReader::interrupt() {
    if (interruptPipe[1] < 0) return;
    const char one = 1;
    const ssize_t ignored = write(interruptPipe[1], &one, 1);
    (void)ignored;
}

#else

void LineReader::interrupt() {}

#endif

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

// How libedit reads a character: a byte at a time, decoded as libedit's own reader does (a
// byte that begins no character is dropped), Ctrl-C from the pipe an interrupted read.
int readCharacter(EditLine* editor, wchar_t* character) {
    std::FILE* input = nullptr;
    el_get(editor, EL_GETFP, 0, &input);
    char bytes[MB_LEN_MAX];
    std::size_t count = 0;
    *character = L'\0';
    for (;;) {
        unsigned char byte = 0;
        const ByteRead got = readByte(input, byte);
        if (got == ByteRead::interrupted) errno = EINTR;
        if (got != ByteRead::byte) return got == ByteRead::end ? 0 : -1;
        bytes[count++] = static_cast<char>(byte);
        for (;;) {
            std::mbstate_t shift{};
            const std::size_t used = std::mbrtowc(character, bytes, count, &shift);
            if (used == static_cast<std::size_t>(-2) && count < sizeof bytes) break;
            if (used <= count) return 1;
            // not a character: what follows may begin one
            if (count <= 1) {
                count = 0;
                break;
            }
            bytes[0] = bytes[count - 1];
            count = 1;
        }
    }
}

}  // namespace

LineReader::LineReader(const std::string& historyFile, std::FILE* input, std::FILE* output)
    : state_(std::make_unique<State>()) {
    openInterruptPipe();
    state_->historyFile = historyFile;
    state_->history = history_init();
    history(state_->history, &state_->event, H_SETSIZE, kHistorySize);
    history(state_->history, &state_->event, H_SETUNIQUE, 1);
    if (!historyFile.empty()) history(state_->history, &state_->event, H_LOAD, historyFile.c_str());
    state_->editor = el_init("hostsim", input, output, stderr);
    el_set(state_->editor, EL_GETCFN, readCharacter);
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
    forgetInterrupts();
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

struct LineReader::State {
    std::FILE* input = nullptr;
    std::FILE* output = nullptr;
};

LineReader::LineReader(const std::string&, std::FILE* input, std::FILE* output)
    : state_(std::make_unique<State>()) {
    state_->input = input;
    state_->output = output;
    openInterruptPipe();
}

LineReader::~LineReader() = default;

LineReader::Got LineReader::read(const char* prompt, std::string& line) {
    forgetInterrupts();
    std::fputs(prompt, state_->output);
    std::fflush(state_->output);
    line.clear();
    for (;;) {
        unsigned char byte = 0;
        const ByteRead got = readByte(state_->input, byte);
        if (got == ByteRead::interrupted) return Got::interrupted;
        if (got == ByteRead::end) return line.empty() ? Got::end : Got::line;
        if (byte == '\n') return Got::line;
        line += static_cast<char>(byte);
    }
}

void LineReader::remember(const std::string&) {}

void LineReader::setCompleter(Completer, const std::string&) {}

bool LineReader::editing() {
    return false;
}

#endif

}  // namespace hostsim
