// The render-log watcher: counts a word in a text log and reports, on standard output, each
// line that holds it as "LINE<n>: <col>,<col>...", flushed line by line.
#ifndef BRELT_SEQUENCE_RENDER_LOG_WATCHER_H
#define BRELT_SEQUENCE_RENDER_LOG_WATCHER_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

// Scans one log from its first line to its last. Lines are numbered from 1 and end at a
// newline; a last line without one still counts; a carriage return before a newline stays at
// the end of its line, which changes neither the search nor the columns before it. The word
// is compared byte for byte; occurrences on a line never overlap. A word that is empty or
// holds a newline is never found.
//
// The log arrives in blocks and is never held whole: memory stays the same for any file.
// Where report lines go: a stream, or a function that writes (and flushes) them.
struct ReportTarget {
    ReportTarget(std::FILE* to = nullptr) : stream(to) {}
    explicit ReportTarget(void (*write)(const char* text, std::size_t size)) : writer(write) {}
    std::FILE* stream = nullptr;
    void (*writer)(const char* text, std::size_t size) = nullptr;
    bool none() const { return stream == nullptr && writer == nullptr; }
};

struct SweptWords;  // what one sweep over a block looks for

class LineScanner {
  public:
    // With no report target, nothing is written.
    LineScanner(const std::string& word, std::uint64_t& hitCount, ReportTarget report = stdout);

    // Scans data[0, size). With `more`, the last bytes (the longest word's length - 1) are
    // left unscanned for the next block, which must start with them; the return value is how
    // many bytes were consumed (all of them without `more`).
    std::size_t scan(const char* data, std::size_t size, bool more);
    // Ends the report line of the last line, if it holds the word.
    void finish();

    const std::string& word;
    std::uint64_t lineNumber = 0;  // lines seen so far, the one being read included
    std::uint64_t& hitCount;
    // The first lines that hold the word (at most kKeptLines): their numbers, and the file
    // offsets where they start.
    static constexpr std::size_t kKeptLines = 20;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> linesFound;

    // Also looks for these words in the same pass: the first line that holds each is kept in
    // watchedLines (its number, 0 while none does, and the file offset where it starts); they
    // are neither counted nor reported.
    void watch(const std::vector<std::string>& words);
    std::vector<std::pair<std::uint64_t, std::uint64_t>> watchedLines;

    // For the sweep over a block (log_watcher.cpp), which hands over what it passes.
    void passLines(std::uint64_t lines, std::size_t last);
    void passNewlines(std::size_t at, std::uint64_t places);
    void tryAt(const char* data, std::size_t size, std::size_t at);

  private:
    // The words a sweep looks for, the longest's length - 1 in `tail`; `byteByByte` when
    // there are more than a sweep takes.
    SweptWords soughtWords(std::size_t& tail, bool& byteByByte) const;
    // The vector sweep over data[0, limit), as far as its loads stay inside `data`; where it
    // stopped (0 where there is none).
    std::size_t sweepBlock(const SweptWords& sought, const char* data, std::size_t size,
                           std::size_t limit);
    void hit(std::uint64_t offset);
    void endReport();
    void emit(const char* text, std::size_t size, bool lineEnd);

    ReportTarget report_;
    std::uint64_t endedLines_ = 0;  // newlines passed
    std::vector<std::string> watched_;
    std::vector<const std::string*> words_;  // the counted word first, then the watched ones
    std::vector<std::uint64_t> nextSearch_;  // per word: occurrences start here or later
    std::vector<bool> active_;               // per word: still looked for

    std::uint64_t consumed_ = 0;   // file offset of data[0]
    std::uint64_t lineStart_ = 0;  // file offset of the current line's first byte
    bool reportOpen_ = false;
};

// Opens the file for reading without locking it against the writer, scans it whole, and adds
// the number of occurrences to `hitCount`. A file that cannot be opened holds nothing; a read
// failure ends the scan with what was read before it.
void scanLog(const std::string& path, const std::string& word, std::uint64_t& hitCount);

// The scan of an open stream, read in blocks of `blockSize` bytes, reporting to `report` (or
// nowhere, when null). Returns the first lines holding the word, as LineScanner keeps them.
std::vector<std::pair<std::uint64_t, std::uint64_t>> scanStream(std::FILE* input,
                                                                const std::string& word,
                                                                std::uint64_t& hitCount,
                                                                ReportTarget report,
                                                                std::size_t blockSize);

// A line of a log, as a message or a report shows it.
struct LogLine {
    std::uint64_t number = 0;  // from 1
    std::string text;          // without its line end; cut after kLogLineTextLimit bytes
};
constexpr std::size_t kLogLineTextLimit = 1000;

// One look at a log for the guards of a render: the completion word, counted and reported as
// scanLog does, and each error word, neither counted nor reported. The file is opened once.
struct LogFindings {
    std::uint64_t completions = 0;
    std::vector<LogLine> completionLines;  // the first LineScanner::kKeptLines of them
    bool errorFound = false;
    LogLine errorLine;  // the first line holding an error word, by the word's order
};
LogFindings scanLogForGuards(const std::string& path, const std::string& completionWord,
                             const std::vector<std::string>& errorWords, ReportTarget report);

#endif
