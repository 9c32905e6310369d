#include "log_watcher.h"

#include <cstring>
#include <memory>

namespace {

constexpr std::size_t kBlockSize = std::size_t{1} << 20;

// Word-at-a-time helpers: the high bit of each byte of the result is set where a byte of
// `bytes` equals `value`.
constexpr std::uint64_t kOnes = 0x0101010101010101ull;
constexpr std::uint64_t kHighs = 0x8080808080808080ull;

std::uint64_t load(const char* at) {
    std::uint64_t bytes;
    std::memcpy(&bytes, at, sizeof bytes);
    return bytes;
}

std::uint64_t equalBytes(std::uint64_t bytes, unsigned char value) {
    const std::uint64_t x = bytes ^ (kOnes * value);
    return ~(((x & ~kHighs) + ~kHighs) | x | ~kHighs);
}

int popcount(std::uint64_t bits) {
#if defined(__GNUC__) || defined(__clang__)
    return __builtin_popcountll(bits);
#else
    int count = 0;
    for (; bits != 0; bits &= bits - 1) ++count;
    return count;
#endif
}

bool littleEndian() {
    const std::uint16_t probe = 1;
    unsigned char first;
    std::memcpy(&first, &probe, 1);
    return first == 1;
}

}  // namespace

LineScanner::LineScanner(const std::string& searched, std::uint64_t& hits, std::FILE* report)
    : word(searched),
      hitCount(hits),
      report_(report),
      searchable_(!searched.empty() && searched.find('\n') == std::string::npos) {}

void LineScanner::endReport() {
    if (!reportOpen_) return;
    std::fputc('\n', report_);
    std::fflush(report_);
    reportOpen_ = false;
}

// `count` newlines, the last of them at file offset `offset`.
void LineScanner::lineEnds(std::uint64_t offset, std::uint64_t count) {
    if (count == 0) return;
    endReport();
    endedLines_ += count;
    lineStart_ = offset + 1;
}

void LineScanner::hit(std::uint64_t offset) {
    const unsigned long long column = offset - lineStart_ + 1;
    if (reportOpen_) {
        std::fprintf(report_, ",%llu", column);
    } else {
        std::fprintf(report_, "LINE%llu: %llu", static_cast<unsigned long long>(endedLines_ + 1),
                     column);
        reportOpen_ = true;
    }
    ++hitCount;
    nextSearch_ = offset + word.size();
}

std::size_t LineScanner::scan(const char* data, std::size_t size, bool more) {
    const std::size_t length = word.size();
    const std::size_t tail = searchable_ ? length - 1 : 0;
    // positions whose occurrence, if any, ends inside `data`
    const std::size_t limit = more ? (size > tail ? size - tail : 0) : size;
    const unsigned char first = searchable_ ? static_cast<unsigned char>(word.front()) : 0;
    const unsigned char last = searchable_ ? static_cast<unsigned char>(word.back()) : 0;

    // one byte at a time, for block ends and for words with a candidate
    auto byteAt = [&](std::size_t p) {
        const std::uint64_t offset = consumed_ + p;
        if (data[p] == '\n') lineEnds(offset, 1);
        if (searchable_ && offset >= nextSearch_ && p + length <= size &&
            static_cast<unsigned char>(data[p]) == first &&
            std::memcmp(data + p, word.data(), length) == 0)
            hit(offset);
    };

    std::size_t p = 0;
    const bool wordwise = littleEndian();
    while (wordwise && p + 8 <= limit && p + 8 + tail <= size) {
        const std::uint64_t newlines = equalBytes(load(data + p), '\n');
        const std::uint64_t candidates = searchable_ ? equalBytes(load(data + p), first) &
                                                           equalBytes(load(data + p + tail), last)
                                                     : 0;
        if (candidates != 0) {
            for (std::size_t k = 0; k < 8; ++k) byteAt(p + k);
        } else if (newlines != 0) {
            // the last newline of the eight is the highest set byte
            int highest = 7;
            while (((newlines >> (8 * highest + 7)) & 1u) == 0) --highest;
            lineEnds(consumed_ + p + static_cast<std::size_t>(highest),
                     static_cast<std::uint64_t>(popcount(newlines)));
        }
        p += 8;
    }
    for (; p < limit; ++p) byteAt(p);
    consumed_ += limit;
    // a line counts once its first byte has been read
    lineNumber = endedLines_ + (consumed_ > lineStart_ ? 1 : 0);
    return limit;
}

void LineScanner::finish() {
    endReport();
}

void scanStream(std::FILE* input, const std::string& word, std::uint64_t& hitCount,
                std::FILE* report, std::size_t blockSize) {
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
}

void scanLog(const std::string& path, const std::string& word, std::uint64_t& hitCount) {
    // binary reads: the line ends found are the same, and no text-mode translation per byte
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return;
    std::setvbuf(file, nullptr, _IONBF, 0);  // the blocks are the only buffer
    scanStream(file, word, hitCount, stdout, kBlockSize);
    std::fclose(file);
}
