// The render-log watcher on arbitrary bytes, against the plain line-by-line reading of the
// same rules: identical report lines and count, for every way of cutting the log into blocks,
// and the same first lines of the words watched in the same pass.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "watch/log_watcher.h"
#include "simple_log_report.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    // the first byte cuts the log into blocks, the second picks the word
    const std::size_t block = 1 + data[0] % 97;
    static const char* const kWords[] = {"completed", "aa", "a", "ab\r", "compl", "d\n"};
    const std::string word = kWords[data[1] % 6];
    const std::string log(reinterpret_cast<const char*>(data) + 2, size - 2);

    std::FILE* input = fmemopen(const_cast<char*>(log.data()), log.size(), "rb");
    if (log.empty()) input = std::fopen("/dev/null", "rb");
    char* reported = nullptr;
    std::size_t reportedSize = 0;
    std::FILE* report = open_memstream(&reported, &reportedSize);
    std::uint64_t hits = 0;
    scanStream(input, word, hits, report, block);
    std::fclose(input);
    std::fclose(report);

    const LogReport expected = simpleLogReport(log, word);
    const bool same =
        expected.hits == hits && expected.lines == std::string(reported, reportedSize);
    std::free(reported);
    if (!same) std::abort();

    // the same word with others watched in the same pass, in one block
    const std::string counted = word;
    const std::vector<std::string> watched = {"Error:", kWords[(data[1] / 6) % 6], "aa"};
    std::uint64_t counts = 0;
    LineScanner scanner(counted, counts, nullptr);
    scanner.watch(watched);
    scanner.scan(log.data(), log.size(), false);
    scanner.finish();
    if (counts != expected.hits) std::abort();
    for (std::size_t w = 0; w < watched.size(); ++w)
        if (scanner.watchedLines[w] != firstLineHolding(log, watched[w])) std::abort();
    return 0;
}
