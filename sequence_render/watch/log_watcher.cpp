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
    // The first `withMiddle` words are looked for by three bytes; the others, whose first
    // byte is rare in a log's text (a capital, a sign), by their first and last bytes alone.
    std::size_t withMiddle = 0;
};

namespace {}  // namespace

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

// Where a sweep stopped: at `at`, the first round holding candidates (or the end), with the
// number of newlines it passed before that round, and the round's own masks of newlines and
// candidates.
struct SweepStop {
    std::size_t at = 0;
    std::uint64_t lines = 0;
    std::uint64_t newlines = 0;
    std::uint64_t candidates = 0;
};

// One sweep over data[from, to), 64 bytes a round: a mask of the round's newlines and a mask
// of the places where one of the N words' first, middle and last bytes all stand. Rounds
// without candidates only count their newlines; the sweep makes no call, so that its vectors
// stay in registers, and stops at the first round with candidates, which its caller takes.
#define BRELT_SWEEP(VECTOR, WIDTH, LOAD, EQUAL, AND, OR, SUB, MASK, SPLAT, ZERO, SUM)             \
    constexpr int kParts = 64 / WIDTH;                                                            \
    /* each round adds at most kParts to a byte lane of the newline counter */                    \
    constexpr int kRoundsPerSum = 255 / kParts;                                                   \
    const VECTOR newline = SPLAT('\n');                                                           \
    VECTOR first[N], middle[N], last[N];                                                          \
    std::size_t centre[N], reach[N];                                                              \
    for (int w = 0; w < N; ++w) {                                                                 \
        first[w] = SPLAT(static_cast<char>(sought.first[w]));                                     \
        middle[w] = SPLAT(static_cast<char>(sought.middle[w]));                                   \
        last[w] = SPLAT(static_cast<char>(sought.last[w]));                                       \
        centre[w] = sought.centre[w];                                                             \
        reach[w] = sought.reach[w];                                                               \
    }                                                                                             \
    SweepStop stop;                                                                               \
    VECTOR counted = ZERO();                                                                      \
    int rounds = 0;                                                                               \
    std::size_t q = from;                                                                         \
    for (; q + 64 <= to; q += 64) {                                                               \
        VECTOR chunks[kParts];                                                                    \
        std::uint64_t candidates = 0;                                                             \
        _Pragma("GCC unroll 4") for (int k = 0; k < kParts; ++k) {                                \
            const char* base = data + q + static_cast<std::size_t>(k * WIDTH);                    \
            chunks[k] = LOAD(reinterpret_cast<const VECTOR*>(base));                              \
            VECTOR found = ZERO();                                                                \
            _Pragma("GCC unroll 4") for (int w = 0; w < N; ++w) {                                 \
                const VECTOR atLast = LOAD(reinterpret_cast<const VECTOR*>(base + reach[w]));     \
                VECTOR match = AND(EQUAL(chunks[k], first[w]), EQUAL(atLast, last[w]));           \
                if (w < M) {                                                                      \
                    const VECTOR atMiddle =                                                       \
                        LOAD(reinterpret_cast<const VECTOR*>(base + centre[w]));                  \
                    match = AND(match, EQUAL(atMiddle, middle[w]));                               \
                }                                                                                 \
                found = OR(found, match);                                                         \
            }                                                                                     \
            candidates |= static_cast<std::uint64_t>(static_cast<std::uint32_t>(MASK(found)))     \
                          << (k * WIDTH);                                                         \
        }                                                                                         \
        if (candidates != 0) {                                                                    \
            for (int k = 0; k < kParts; ++k)                                                      \
                stop.newlines |= static_cast<std::uint64_t>(                                      \
                                     static_cast<std::uint32_t>(MASK(EQUAL(chunks[k], newline)))) \
                                 << (k * WIDTH);                                                  \
            stop.candidates = candidates;                                                         \
            break;                                                                                \
        }                                                                                         \
        /* a matching lane is all ones: subtracting it counts one */                              \
        _Pragma("GCC unroll 4") for (int k = 0; k < kParts; ++k) counted =                        \
            SUB(counted, EQUAL(chunks[k], newline));                                              \
        if (++rounds == kRoundsPerSum) {                                                          \
            stop.lines += SUM(counted);                                                           \
            counted = ZERO();                                                                     \
            rounds = 0;                                                                           \
        }                                                                                         \
    }                                                                                             \
    stop.lines += SUM(counted);                                                                   \
    stop.at = q;                                                                                  \
    return stop;

namespace {
std::uint64_t sum16(__m128i counts) {
    const __m128i sums = _mm_sad_epu8(counts, _mm_setzero_si128());
    return static_cast<std::uint64_t>(_mm_cvtsi128_si32(sums)) +
           static_cast<std::uint64_t>(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
}
__attribute__((target("avx2"))) std::uint64_t sum32(__m256i counts) {
    const __m256i sums = _mm256_sad_epu8(counts, _mm256_setzero_si256());
    const __m128i halves =
        _mm_add_epi64(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
    return static_cast<std::uint64_t>(_mm_cvtsi128_si32(halves)) +
           static_cast<std::uint64_t>(_mm_cvtsi128_si32(_mm_srli_si128(halves, 8)));
}
}  // namespace

template <int N, int M>
SweepStop sweep16(const SweptWords& sought, const char* data, std::size_t from, std::size_t to) {
    BRELT_SWEEP(__m128i, 16, _mm_loadu_si128, _mm_cmpeq_epi8, _mm_and_si128, _mm_or_si128,
                _mm_sub_epi8, _mm_movemask_epi8, _mm_set1_epi8, _mm_setzero_si128, sum16)
}

template <int N, int M>
__attribute__((target("avx2,popcnt"))) SweepStop sweep32(const SweptWords& sought, const char* data,
                                                         std::size_t from, std::size_t to) {
    BRELT_SWEEP(__m256i, 32, _mm256_loadu_si256, _mm256_cmpeq_epi8, _mm256_and_si256,
                _mm256_or_si256, _mm256_sub_epi8, _mm256_movemask_epi8, _mm256_set1_epi8,
                _mm256_setzero_si256, sum32)
}

#undef BRELT_SWEEP

// The sweep for N words, M of them with their middle byte, on the widest vectors the
// processor has.
template <int N, int M = 0>
SweepStop sweepWith(const SweptWords& sought, const char* data, std::size_t from, std::size_t to) {
    if constexpr (M < N) {
        if (sought.withMiddle > static_cast<std::size_t>(M))
            return sweepWith<N, M + 1>(sought, data, from, to);
    }
    static const bool wide = __builtin_cpu_supports("avx2");
    return wide ? sweep32<N, M>(sought, data, from, to) : sweep16<N, M>(sought, data, from, to);
}

SweepStop sweep(const SweptWords& sought, const char* data, std::size_t from, std::size_t to) {
    switch (sought.count) {
        case 1:
            return sweepWith<1>(sought, data, from, to);
        case 2:
            return sweepWith<2>(sought, data, from, to);
        case 3:
            return sweepWith<3>(sought, data, from, to);
        default:
            return sweepWith<4>(sought, data, from, to);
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

SweptWords LineScanner::soughtWords(std::size_t& tail, bool& byteByByte) const {
    SweptWords sought;
    // a first byte that text is full of: such a word needs its middle byte looked at too
    auto common = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ' || c == '\t';
    };
    std::vector<std::size_t> order;  // the active words, those with a common first byte first
    for (const bool firstPass : {true, false})
        for (std::size_t w = 0; w < words_.size(); ++w)
            if (active_[w] && common(words_[w]->front()) == firstPass) order.push_back(w);
    for (const std::size_t w : order) {
        const std::string& text = *words_[w];
        tail = std::max(tail, text.size() - 1);
        if (sought.count == kMaxSweptWords) {
            byteByByte = true;
            continue;
        }
        if (common(text.front())) ++sought.withMiddle;
        sought.first[sought.count] = static_cast<unsigned char>(text.front());
        sought.middle[sought.count] = static_cast<unsigned char>(text[text.size() / 2]);
        sought.last[sought.count] = static_cast<unsigned char>(text.back());
        sought.centre[sought.count] = text.size() / 2;
        sought.reach[sought.count] = text.size() - 1;
        sought.maxReach = std::max(sought.maxReach, text.size() - 1);
        ++sought.count;
    }
    return sought;
}

std::size_t LineScanner::sweepBlock(const SweptWords& sought, const char* data, std::size_t size,
                                    std::size_t limit) {
    std::size_t p = 0;
#if defined(__x86_64__) || defined(__i386__)
    // vectors whose every load, the last bytes of the words included, lies inside `data`
    const std::size_t to = size > sought.maxReach ? std::min(limit, size - sought.maxReach) : 0;
    while (p + 64 <= to) {
        const SweepStop stop = sweep(sought, data, p, to);
        if (stop.lines > 0) {
            // the sweep counts newlines without their places: the last one is near
            std::size_t lastNewline = stop.at - 1;
            while (data[lastNewline] != '\n') --lastNewline;
            passLines(stop.lines, lastNewline);
        }
        p = stop.at;
        if (stop.candidates == 0) break;
        // the round with candidates: its newlines in order around them
        std::uint64_t newlines = stop.newlines;
        for (std::uint64_t candidates = stop.candidates; candidates != 0;
             candidates &= candidates - 1) {
            const int bit = __builtin_ctzll(candidates);
            const std::uint64_t before = (std::uint64_t{1} << bit) - 1;
            if ((newlines & before) != 0) {
                passNewlines(p, newlines & before);
                newlines &= ~before;
            }
            tryAt(data, size, p + static_cast<std::size_t>(bit));
        }
        if (newlines != 0) passNewlines(p, newlines);
        p += 64;
    }
#else
    (void)sought;
    (void)data;
    (void)size;
    (void)limit;
#endif
    return p;
}

std::size_t LineScanner::scan(const char* data, std::size_t size, bool more) {
    std::size_t tail = 0;
    bool byteByByte = false;
    const SweptWords sought = soughtWords(tail, byteByByte);
    // positions whose occurrence, if any, ends inside `data`
    const std::size_t limit = more ? (size > tail ? size - tail : 0) : size;
    std::size_t p = !byteByByte && sought.count > 0 ? sweepBlock(sought, data, size, limit) : 0;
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
