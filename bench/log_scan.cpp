// Scans one log as KVT does and prints the count and the process's peak resident memory on
// standard error (the report lines go to standard output). With error words, they are looked
// for in the same pass, as KVT's -errorWord guard does.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "watch/log_watcher.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: log_scan LOG [ERRORWORD ...]\n");
        return 2;
    }
    std::uint64_t hits = 0;
    if (argc == 2) {
        scanLog(argv[1], "completed", hits);
    } else {
        const std::vector<std::string> errorWords(argv + 2, argv + argc);
        hits = scanLogForGuards(argv[1], "completed", errorWords, stdout).completions;
    }
    // VmHWM starts afresh at exec, unlike ru_maxrss, which keeps the parent's peak
    std::ifstream status("/proc/self/status");
    long peak = -1;
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) peak = std::stol(line.substr(6));
    std::fprintf(stderr, "hits %llu peak_kib %ld\n", static_cast<unsigned long long>(hits), peak);
    return 0;
}
