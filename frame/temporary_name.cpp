#include "temporary_name.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>

#if defined(_WIN32)
#include <process.h>
#else
#include <unistd.h>
#endif

namespace frame {
namespace {

unsigned long processNumber() {
#if defined(_WIN32)
    return static_cast<unsigned long>(_getpid());
#else
    return static_cast<unsigned long>(getpid());
#endif
}

// Different in two processes that happen to share a number (on two machines writing to one
// shared folder): the clock at the first call, mixed with where this process keeps its data.
unsigned long processDraw() {
    static const unsigned long draw = [] {
        std::uint64_t mixed =
            static_cast<std::uint64_t>(
                std::chrono::steady_clock::now().time_since_epoch().count()) ^
            static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&processNumber)) ^
            (static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count())
             << 1);
        mixed ^= mixed >> 33;
        mixed *= 0xff51afd7ed558ccdULL;
        mixed ^= mixed >> 33;
        return static_cast<unsigned long>(mixed & 0xffffffffu);
    }();
    return draw;
}

}  // namespace

std::string temporaryNameBeside(const std::string& target, const char* purpose) {
    static std::atomic<unsigned long> count{0};
    char suffix[64];
    std::snprintf(suffix, sizeof suffix, "-%lx-%08lx-%lu", processNumber(), processDraw(), ++count);
    return target + "." + purpose + suffix;
}

}  // namespace frame
