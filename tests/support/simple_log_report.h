// The watcher's report as a plain line-by-line reading of its rules gives it: the reference
// that the fast watcher is checked against.
#ifndef BRELT_TESTS_SIMPLE_LOG_REPORT_H
#define BRELT_TESTS_SIMPLE_LOG_REPORT_H

#include <cstdint>
#include <string>
#include <utility>

struct LogReport {
    std::string lines;
    std::uint64_t hits = 0;
};

inline LogReport simpleLogReport(const std::string& log, const std::string& word) {
    LogReport result;
    if (word.empty() || word.find('\n') != std::string::npos) return result;
    std::size_t start = 0;
    for (std::uint64_t number = 1; start < log.size(); ++number) {
        std::size_t end = log.find('\n', start);
        if (end == std::string::npos) end = log.size();
        const std::string line = log.substr(start, end - start);
        std::string report;
        for (std::size_t at = line.find(word); at != std::string::npos;
             at = line.find(word, at + word.size())) {
            report += (report.empty() ? "LINE" + std::to_string(number) + ": " : ",") +
                      std::to_string(at + 1);
            ++result.hits;
        }
        if (!report.empty()) result.lines += report + "\n";
        start = end + 1;
    }
    return result;
}

// The first line that holds `word`: its number (0: none) and where it starts.
inline std::pair<std::uint64_t, std::uint64_t> firstLineHolding(const std::string& log,
                                                                const std::string& word) {
    if (word.empty() || word.find('\n') != std::string::npos) return {0, 0};
    std::size_t start = 0;
    for (std::uint64_t number = 1; start < log.size(); ++number) {
        std::size_t end = log.find('\n', start);
        if (end == std::string::npos) end = log.size();
        if (log.substr(start, end - start).find(word) != std::string::npos) return {number, start};
        start = end + 1;
    }
    return {0, 0};
}

#endif
