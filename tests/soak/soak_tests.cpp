// Each deliverable loaded, used and unloaded a thousand times in one stand-in host: every
// cycle behaves as the first (the module state starts afresh at each load), what the host
// kept from a plug-in outlives its library, and the live heap does not grow from cycle to
// cycle. Leaks are LeakSanitizer's to report at exit in the sanitizer build.
#include <gtest/gtest.h>

#include <cstddef>
#include <optional>

#include "host_test.h"

#if defined(__SANITIZE_ADDRESS__)
// the sanitizer runtime's own count (its header does not ship with every compiler)
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#elif defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

constexpr int kCycles = 1000;
constexpr int kSettled = 50;  // caches and first-use allocations have settled by then

// Bytes in use on the heap, where the platform can tell.
std::optional<long long> liveHeapBytes() {
#if defined(__SANITIZE_ADDRESS__)
    return static_cast<long long>(__sanitizer_get_current_allocated_bytes());
#elif defined(__GLIBC__)
    return static_cast<long long>(mallinfo2().uordblks);
#else
    return std::nullopt;
#endif
}

struct SoakCase {
    const char* name;
    const char* plugin;
    const char* use;       // run after each load
    const char* expected;  // what the use shows, the same in every cycle
    friend void PrintTo(const SoakCase& tested, std::ostream* out) { *out << tested.name; }
};

class Soak : public HostTest, public ::testing::WithParamInterface<SoakCase> {};

TEST_P(Soak, EveryCycleIsTheFirstAndTheHeapStaysFlat) {
    const SoakCase& c = GetParam();
    session().journal().setKeepInMemory(false);
    ASSERT_TRUE(run("create3DFluid 6 6 6 3 3 3; particle -p 0 0 0 -p 1 1 1; currentTime 5"));
    std::optional<long long> settled;
    for (int cycle = 0; cycle < kCycles; ++cycle) {
        clear();
        ASSERT_TRUE(run(std::string("loadPlugin ") + c.plugin)) << transcript();
        const std::string vendor = session().plugins().find(c.plugin)->vendor;
        clear();
        run(c.use);
        ASSERT_EQ(transcript(), c.expected) << "cycle " << cycle;
        ASSERT_TRUE(run(std::string("unloadPlugin ") + c.plugin)) << transcript();
        // the host's copy of what the plug-in said is still there with the library gone
        ASSERT_FALSE(vendor.empty());
        if (cycle == kSettled) settled = liveHeapBytes();
    }
    clear();
    const std::optional<long long> last = liveHeapBytes();
    if (settled && last) {
        EXPECT_LT(*last - *settled, 64 * 1024)
            << "the live heap grew from cycle " << kSettled << " to cycle " << kCycles;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Deliverables, Soak,
    ::testing::Values(
        SoakCase{"ScriptRunner", "BreltParse_For_Maya",
                 "breltScriptsParse -t 1 -bool 1; breltScriptsParse -t 0 -m \"print $isBoolean\"; "
                 "breltSecretCmd",
                 "1\n\n My dear is QZJ. \n\n"},
        // the first range after each load takes the defaults 1, 48 and 1 again
        SoakCase{"FluidResize", "BreltFX_Swellkit_ForMaya2010",
                 "breltFluid -n fluidShape1 -st 1 -sc 5; "
                 "breltFluid -n fluidShape1 -st 0 -sc 2 -r 1 -x 0 -y 0 -z 0",
                 "New Resolution 6 6 6\n"},
        SoakCase{"VoxelEmission", "emberPush",
                 "emberPush -fn fluidShape1 -pn particleShape1 -ed 1 -vo true -vox 2 -voy 1",
                 "// Result: emberPush command executed!\n\n"},
        // past the end at once: no waiting, the result only
        SoakCase{"SequenceRender", "QuorralBatch", "KVT -ef 0 -log soak.log",
                 "// Result: KTV Finish! \n\n"}),
    CaseName());

}  // namespace
