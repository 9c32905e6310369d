#include "log_watcher.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>

namespace {
constexpr std::size_t kBlockSize = std::size_t{1} << 18;  // stays in the cache while scanned
constexpr std::size_t kMaxSweptWords = 4;  // more than this many words go byte by byte
}  // namespace

// What the sweep looks for: each active word's first byte, last byte and its distance.
struct SweptWords {
    std::size_t count = 0;
    unsigned char first[kMaxSweptWords] = {};
    unsigned char middle[kMaxSweptWords] = {};
    unsigned char last[kMaxSweptWords] = {};
    std::size_t centre[kMaxSweptWords] = {};  // length / 2
    std::size_t reach[kMaxSweptWords] = {};   // length - 1
    std::size_t maxReach = 0;
};

namespace {}  // namespace

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

// One sweep over data[from, to), 64 bytes a round: a mask of the round's newlines and a mask
// of the places where one of the N words' first, middle and last bytes all stand. A round
// without candidates only counts its newlines; otherwise newlines are passed in order around
// the candidates, which are verified one by one. PART(k) is the mask of the k-th vector of
// the round (WIDTH bytes each) for one test. Returns where it stopped.
#define BRELT_SWEEP(VECTOR, WIDTH, LOAD, EQUAL, AND, MASK, SPLAT)                                 \
    constexpr int kParts = 64 / WIDTH;                                                            \
    const VECTOR newline = SPLAT('\n');                                                           \
    VECTOR first[N], middle[N], last[N];                                                          \
    for (int w = 0; w < N; ++w) {                                                                 \
        first[w] = SPLAT(static_cast<char>(sought.first[w]));                                     \
        middle[w] = SPLAT(static_cast<char>(sought.middle[w]));                                   \
        last[w] = SPLAT(static_cast<char>(sought.last[w]));                                       \
    }                                                                                             \
    /* newlines passed since the last hand-over to the scanner, and where the last one stood */   \
    std::uint64_t lines = 0;                                                                      \
    std::size_t lastNewline = 0;                                                                  \
    std::size_t q = from;                                                                         \
    for (; q + 64 <= to; q += 64) {                                                               \
        std::uint64_t newlines = 0, candidates = 0;                                               \
        _Pragma("GCC unroll 4") for (int k = 0; k < kParts; ++k) {                                \
            const std::size_t base = q + static_cast<std::size_t>(k * WIDTH);                     \
            const VECTOR chunk = LOAD(reinterpret_cast<const VECTOR*>(data + base));              \
            newlines |= static_cast<std::uint64_t>(                                               \
                            static_cast<std::uint32_t>(MASK(EQUAL(chunk, newline))))              \
                        << (k * WIDTH);                                                           \
            for (int w = 0; w < N; ++w)                                                           \
                candidates |=                                                                     \
                    static_cast<std::uint64_t>(static_cast<std::uint32_t>(MASK(AND(               \
                        AND(EQUAL(chunk, first[w]), EQUAL(LOAD(reinterpret_cast<const VECTOR*>(   \
                                                              data + base + sought.centre[w])),   \
                                                          middle[w])),                            \
                        EQUAL(                                                                    \
                            LOAD(reinterpret_cast<const VECTOR*>(data + base + sought.reach[w])), \
                            last[w])))))                                                          \
                    << (k * WIDTH);                                                               \
        }                                                                                         \
        if (candidates == 0) {                                                                    \
            if (newlines != 0) {                                                                  \
                lines += static_cast<std::uint64_t>(__builtin_popcountll(newlines));              \
                lastNewline = q + static_cast<std::size_t>(63 - __builtin_clzll(newlines));       \
            }                                                                                     \
            continue;                                                                             \
        }                                                                                         \
        scanner.passLines(lines, lastNewline);                                                    \
        lines = 0;                                                                                \
        while (candidates != 0) {                                                                 \
            const int bit = __builtin_ctzll(candidates);                                          \
            const std::uint64_t before = (std::uint64_t{1} << bit) - 1;                           \
            if ((newlines & before) != 0) {                                                       \
                scanner.passNewlines(q, newlines& before);                                        \
                newlines &= ~before;                                                              \
            }                                                                                     \
            scanner.tryAt(data, size, q + static_cast<std::size_t>(bit));                         \
            candidates &= candidates - 1;                                                         \
        }                                                                                         \
        if (newlines != 0) scanner.passNewlines(q, newlines);                                     \
    }                                                                                             \
    scanner.passLines(lines, lastNewline);                                                        \
    return q;

template <int N>
std::size_t sweep16(LineScanner& scanner, const SweptWords& sought, const char* data,
                    std::size_t size, std::size_t from, std::size_t to) {
    BRELT_SWEEP(__m128i, 16, _mm_loadu_si128, _mm_cmpeq_epi8, _mm_and_si128, _mm_movemask_epi8,
                _mm_set1_epi8)
}

template <int N>
__attribute__((target("avx2,popcnt"))) std::size_t sweep32(LineScanner& scanner,
                                                           const SweptWords& sought,
                                                           const char* data, std::size_t size,
                                                           std::size_t from, std::size_t to) {
    BRELT_SWEEP(__m256i, 32, _mm256_loadu_si256, _mm256_cmpeq_epi8, _mm256_and_si256,
                _mm256_movemask_epi8, _mm256_set1_epi8)
}

#undef BRELT_SWEEP

// The sweep for this many words, on the widest vectors the processor has.
std::size_t sweep(LineScanner& scanner, const SweptWords& sought, const char* data,
                  std::size_t size, std::size_t from, std::size_t to) {
    static const bool wide = __builtin_cpu_supports("avx2");
    switch (sought.count) {
        case 1:
            return wide ? sweep32<1>(scanner, sought, data, size, from, to)
                        : sweep16<1>(scanner, sought, data, size, from, to);
        case 2:
            return wide ? sweep32<2>(scanner, sought, data, size, from, to)
                        : sweep16<2>(scanner, sought, data, size, from, to);
        case 3:
            return wide ? sweep32<3>(scanner, sought, data, size, from, to)
                        : sweep16<3>(scanner, sought, data, size, from, to);
        default:
            return wide ? sweep32<4>(scanner, sought, data, size, from, to)
                        : sweep16<4>(scanner, sought, data, size, from, to);
    }
}
#endif

LineScanner::LineScanner(const std::string& searched, std::uint64_t& hits, ReportTarget report)
    : word(searched), hitCount(hits), report_(report) {
    words_.push_back(&word);
    nextSearch_.push_back(0);
    active_.push_back(!searched.empty() && searched.find('\n') == std::string::npos);
}

void LineScanner::watch(const std::vector<std::string>& words) {
    watched_ = words;
    watchedLines.assign(words.size(), {0, 0});
    words_.resize(1);
    nextSearch_.resize(1);
    active_.resize(1);
    for (const std::string& also : watched_) {
        words_.push_back(&also);
        nextSearch_.push_back(0);
        active_.push_back(!also.empty() && also.find('\n') == std::string::npos);
    }
}

void LineScanner::emit(const char* text, std::size_t size, bool lineEnd) {
    if (report_.writer != nullptr) return report_.writer(text, size);
    std::fwrite(text, 1, size, report_.stream);
    if (lineEnd) std::fflush(report_.stream);
}

void LineScanner::endReport() {
    if (!reportOpen_) return;
    reportOpen_ = false;
    if (!report_.none()) emit("\n", 1, true);
}

void LineScanner::hit(std::uint64_t offset) {
    const unsigned long long column = offset - lineStart_ + 1;
    if (!reportOpen_ && linesFound.size() < kKeptLines)
        linesFound.emplace_back(endedLines_ + 1, lineStart_);
    if (!report_.none()) {
        char text[64];
        const int size =
            reportOpen_ ? std::snprintf(text, sizeof text, ",%llu", column)
                        : std::snprintf(text, sizeof text, "LINE%llu: %llu",
                                        static_cast<unsigned long long>(endedLines_ + 1), column);
        emit(text, static_cast<std::size_t>(size), false);
    }
    reportOpen_ = true;
    ++hitCount;
    nextSearch_[0] = offset + word.size();
}

// `lines` newlines are behind the scan now, the last at data[last].
void LineScanner::passLines(std::uint64_t lines, std::size_t last) {
    if (lines == 0) return;
    if (reportOpen_) endReport();
    endedLines_ += lines;
    lineStart_ = consumed_ + last + 1;
}

// The newlines of the 64 bytes at data[at], as a mask of their places, are behind the scan.
void LineScanner::passNewlines(std::size_t at, std::uint64_t places) {
    if (reportOpen_) endReport();
    endedLines_ += static_cast<std::uint64_t>(__builtin_popcountll(places));
    lineStart_ = consumed_ + at + static_cast<std::size_t>(63 - __builtin_clzll(places)) + 1;
}

// Verifies each active word at data[at] and takes what stands there.
void LineScanner::tryAt(const char* data, std::size_t size, std::size_t at) {
    for (std::size_t w = 0; w < words_.size(); ++w) {
        const std::string& sought = *words_[w];
        if (!active_[w] || data[at] != sought.front() || consumed_ + at < nextSearch_[w] ||
            at + sought.size() > size || std::memcmp(data + at, sought.data(), sought.size()) != 0)
            continue;
        if (w == 0) {
            hit(consumed_ + at);
        } else {
            // only the first line of a watched word matters: it is not looked for again
            watchedLines[w - 1] = {endedLines_ + 1, lineStart_};
            active_[w] = false;
        }
    }
}

std::size_t LineScanner::scan(const char* data, std::size_t size, bool more) {
    SweptWords sought;
    std::size_t tail = 0;
    bool byteByByte = false;
    for (std::size_t w = 0; w < words_.size(); ++w) {
        if (!active_[w]) continue;
        const std::string& text = *words_[w];
        tail = std::max(tail, text.size() - 1);
        if (sought.count == kMaxSweptWords) {
            byteByByte = true;
            continue;
        }
        sought.first[sought.count] = static_cast<unsigned char>(text.front());
        sought.middle[sought.count] = static_cast<unsigned char>(text[text.size() / 2]);
        sought.last[sought.count] = static_cast<unsigned char>(text.back());
        sought.centre[sought.count] = text.size() / 2;
        sought.reach[sought.count] = text.size() - 1;
        sought.maxReach = std::max(sought.maxReach, text.size() - 1);
        ++sought.count;
    }
    // positions whose occurrence, if any, ends inside `data`
    const std::size_t limit = more ? (size > tail ? size - tail : 0) : size;
    std::size_t p = 0;
#if defined(__x86_64__) || defined(__i386__)
    // vectors whose every load, the last bytes of the words included, lies inside `data`
    if (!byteByByte && sought.count > 0) {
        const std::size_t to = size > sought.maxReach ? std::min(limit, size - sought.maxReach) : 0;
        p = sweep(*this, sought, data, size, p, to);
    }
#endif
    for (; p < limit; ++p) {
        if (data[p] == '\n') {
            passNewlines(p, 1);
        } else if (sought.count > 0 || byteByByte) {
            tryAt(data, size, p);
        }
    }
    consumed_ += limit;
    // a line counts once its first byte has been read
    lineNumber = endedLines_ + (consumed_ > lineStart_ ? 1 : 0);
    return limit;
}

void LineScanner::finish() {
    endReport();
}

namespace {

// Feeds the open stream to the scanner in blocks of `blockSize` bytes, plus room for the bytes
// a block carries over (`carry`: the longest word's length).
void readThrough(std::FILE* input, LineScanner& scanner, std::size_t blockSize, std::size_t carry) {
    const std::size_t capacity = blockSize + carry;
    std::unique_ptr<char[]> buffer(new char[capacity]);
    std::size_t held = 0;  // bytes carried over from the last block
    for (;;) {
        const std::size_t got = std::fread(buffer.get() + held, 1, capacity - held, input);
        const std::size_t size = held + got;
        const bool more = got == capacity - held;  // a short read is the end, or a failure
        const std::size_t used = scanner.scan(buffer.get(), size, more);
        if (!more) break;
        held = size - used;
        std::memmove(buffer.get(), buffer.get() + used, held);
    }
    scanner.finish();
}

}  // namespace

std::vector<std::pair<std::uint64_t, std::uint64_t>> scanStream(std::FILE* input,
                                                                const std::string& word,
                                                                std::uint64_t& hitCount,
                                                                ReportTarget report,
                                                                std::size_t blockSize) {
    LineScanner scanner(word, hitCount, report);
    readThrough(input, scanner, blockSize, word.size());
    return scanner.linesFound;
}

void scanLog(const std::string& path, const std::string& word, std::uint64_t& hitCount) {
    // Only a file (or a link to one) is a log: a folder has no lines, and opening a pipe would
    // wait for a writer that may never come.
    std::error_code notAFile;
    if (!std::filesystem::is_regular_file(path, notAFile)) return;
    // binary reads: the line ends found are the same, and no text-mode translation per byte
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return;
    std::setvbuf(file, nullptr, _IONBF, 0);  // the blocks are the only buffer
    scanStream(file, word, hitCount, stdout, kBlockSize);
    std::fclose(file);
}

namespace {

// The line that starts at `offset`, up to its end or kLogLineTextLimit bytes.
std::string lineAt(std::FILE* file, std::uint64_t offset) {
    std::string text(kLogLineTextLimit, '\0');
    if (std::fseek(file, static_cast<long>(offset), SEEK_SET) != 0) return "";
    text.resize(std::fread(&text[0], 1, text.size(), file));
    const std::size_t end = text.find('\n');
    if (end != std::string::npos) text.resize(end);
    if (!text.empty() && text.back() == '\r') text.pop_back();
    return text;
}

}  // namespace

LogFindings scanLogForGuards(const std::string& path, const std::string& completionWord,
                             const std::vector<std::string>& errorWords, ReportTarget report) {
    LogFindings findings;
    std::error_code notAFile;
    if (!std::filesystem::is_regular_file(path, notAFile)) return findings;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return findings;
    std::setvbuf(file, nullptr, _IONBF, 0);
    // one pass for the completion word and every error word
    LineScanner scanner(completionWord, findings.completions, report);
    scanner.watch(errorWords);
    std::size_t carry = completionWord.size();
    for (const std::string& word : errorWords) carry = std::max(carry, word.size());
    readThrough(file, scanner, kBlockSize, carry);
    for (const auto& [number, offset] : scanner.linesFound)
        findings.completionLines.push_back({number, lineAt(file, offset)});
    for (const auto& [number, offset] : scanner.watchedLines) {
        if (number == 0) continue;  // by the words' order: the first word found wins
        findings.errorFound = true;
        findings.errorLine = {number, lineAt(file, offset)};
        break;
    }
    std::fclose(file);
    return findings;
}
