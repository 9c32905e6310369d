#include "log_watcher.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>

namespace {

constexpr std::size_t kBlockSize = std::size_t{1} << 18;  // stays in the cache while scanned

#if (defined(__GNUC__) || defined(__clang__)) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
// Sixteen bytes at a time; the compilers turn these into the machine's vector instructions.
// The helpers are internal and inlined, so the vector-passing ABI note of 32-bit x86 builds
// without SSE does not concern them.
#pragma GCC diagnostic ignored "-Wpsabi"
typedef unsigned char Bytes16 __attribute__((vector_size(16)));

Bytes16 load16(const char* at) {
    Bytes16 bytes;
    std::memcpy(&bytes, at, sizeof bytes);
    return bytes;
}

Bytes16 splat16(unsigned char value) {
    Bytes16 bytes;
    for (int lane = 0; lane < 16; ++lane) bytes[lane] = value;
    return bytes;
}

typedef std::uint64_t Halves16 __attribute__((vector_size(16)));

// Whether any lane is set, without a round trip through memory.
bool any16(Bytes16 lanes) {
    const Halves16 halves = reinterpret_cast<Halves16>(lanes);
    return (halves[0] | halves[1]) != 0;
}

// Calls `visit(lane)` for each lane that is set, in order, until it returns true.
template <class Visit>
bool eachSetLane(Bytes16 lanes, Visit visit) {
    const Halves16 halves = reinterpret_cast<Halves16>(lanes);
    for (int half = 0; half < 2; ++half)
        for (std::uint64_t bits = halves[half]; bits != 0;) {
            const int lane = __builtin_ctzll(bits) / 8;  // lanes are 0xFF or 0, in memory order
            if (visit(static_cast<std::size_t>(8 * half + lane))) return true;
            bits &= ~(std::uint64_t{0xFF} << (8 * lane));
        }
    return false;
}
#endif

// The number of newlines in data[0, size).
std::uint64_t countNewlines(const char* data, std::size_t size) {
    std::uint64_t count = 0;
    std::size_t p = 0;
#if (defined(__GNUC__) || defined(__clang__)) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    const Bytes16 newline = splat16('\n');
    while (p + 16 <= size) {
        // a matching lane is 0xFF, so subtracting adds one; 255 rounds fit in a byte
        Bytes16 sums = splat16(0);
        const std::size_t rounds = std::min<std::size_t>((size - p) / 16, 255);
        for (std::size_t r = 0; r < rounds; ++r, p += 16)
            sums -= reinterpret_cast<Bytes16>(load16(data + p) == newline);
        for (int lane = 0; lane < 16; ++lane) count += sums[lane];
    }
#endif
    for (; p < size; ++p) count += data[p] == '\n';
    return count;
}

}  // namespace

LineScanner::LineScanner(const std::string& searched, std::uint64_t& hits, ReportTarget report)
    : word(searched),
      hitCount(hits),
      report_(report),
      searchable_(!searched.empty() && searched.find('\n') == std::string::npos) {}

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
    nextSearch_ = offset + word.size();
}

// The first occurrence starting in [from, limit) that ends within `size`, or `limit`.
// Candidates are the places where the word's first, middle and last bytes all stand.
std::size_t LineScanner::findWord(const char* data, std::size_t from, std::size_t limit,
                                  std::size_t size) const {
    const std::size_t length = word.size();
    const std::size_t reach = length - 1;
    auto matches = [&](std::size_t at) {
        return at + length <= size && std::memcmp(data + at, word.data(), length) == 0;
    };
    std::size_t p = from;
#if (defined(__GNUC__) || defined(__clang__)) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    const std::size_t middle = length / 2;
    const Bytes16 first = splat16(static_cast<unsigned char>(word.front()));
    const Bytes16 centre = splat16(static_cast<unsigned char>(word[middle]));
    const Bytes16 last = splat16(static_cast<unsigned char>(word.back()));
    auto candidatesAt = [&](std::size_t at) {
        return reinterpret_cast<Bytes16>(load16(data + at) == first) &
               reinterpret_cast<Bytes16>(load16(data + at + middle) == centre) &
               reinterpret_cast<Bytes16>(load16(data + at + reach) == last);
    };
    while (p + 64 <= limit && p + 64 + reach <= size) {
        // one test for 64 bytes: candidates are rare
        const Bytes16 c0 = candidatesAt(p), c1 = candidatesAt(p + 16), c2 = candidatesAt(p + 32),
                      c3 = candidatesAt(p + 48);
        if (any16(c0 | c1 | c2 | c3)) {
            const Bytes16 parts[4] = {c0, c1, c2, c3};
            for (std::size_t part = 0; part < 4; ++part) {
                const std::size_t base = p + 16 * part;
                std::size_t found = 0;
                if (eachSetLane(parts[part], [&](std::size_t lane) {
                        found = base + lane;
                        return matches(found);
                    }))
                    return found;
            }
        }
        p += 64;
    }
#endif
    for (; p < limit; ++p)
        if (data[p] == word.front() && matches(p)) return p;
    return limit;
}

// Counts the line ends in data[from, to), which holds no occurrence.
void LineScanner::passLines(const char* data, std::size_t from, std::size_t to) {
    const std::uint64_t ends = countNewlines(data + from, to - from);
    if (ends == 0) return;
    endReport();
    endedLines_ += ends;
    std::size_t last = to - 1;
    while (data[last] != '\n') --last;  // there is one: ends > 0
    lineStart_ = consumed_ + last + 1;
}

std::size_t LineScanner::scan(const char* data, std::size_t size, bool more) {
    const std::size_t tail = searchable_ ? word.size() - 1 : 0;
    // positions whose occurrence, if any, ends inside `data`
    const std::size_t limit = more ? (size > tail ? size - tail : 0) : size;
    std::size_t p = 0;
    while (p < limit) {
        const std::size_t first =
            nextSearch_ > consumed_ + p ? static_cast<std::size_t>(nextSearch_ - consumed_) : p;
        const std::size_t found =
            searchable_ && first < limit ? findWord(data, first, limit, size) : limit;
        passLines(data, p, found);
        if (found == limit) break;
        hit(consumed_ + found);
        p = found;  // the word holds no newline: counting goes on from its start
    }
    consumed_ += limit;
    // a line counts once its first byte has been read
    lineNumber = endedLines_ + (consumed_ > lineStart_ ? 1 : 0);
    return limit;
}

void LineScanner::finish() {
    endReport();
}

std::vector<std::pair<std::uint64_t, std::uint64_t>> scanStream(std::FILE* input,
                                                                const std::string& word,
                                                                std::uint64_t& hitCount,
                                                                ReportTarget report,
                                                                std::size_t blockSize) {
    const std::size_t capacity = blockSize + word.size();
    std::unique_ptr<char[]> buffer(new char[capacity]);
    LineScanner scanner(word, hitCount, report);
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
    for (const auto& [number, offset] :
         scanStream(file, completionWord, findings.completions, report, kBlockSize))
        findings.completionLines.push_back({number, lineAt(file, offset)});
    for (const std::string& errorWord : errorWords) {
        std::uint64_t hits = 0;
        std::rewind(file);
        const auto found = scanStream(file, errorWord, hits, ReportTarget(), kBlockSize);
        if (found.empty()) continue;
        findings.errorFound = true;
        findings.errorLine = {found.front().first, lineAt(file, found.front().second)};
        break;
    }
    std::fclose(file);
    return findings;
}
