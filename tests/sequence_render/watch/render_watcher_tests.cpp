// The guards of one render on the machine's real clock: a completed render ends when its log
// last changed, not at the look that read it a poll interval later, nor earlier when the look
// comes late after its poll began.
#include <gtest/gtest.h>

#include <fstream>

#include "os_services.h"
#include "test_folder.h"
#include "watch/render_watch.h"

#if !defined(_WIN32)
#include <time.h>
#endif

namespace {

#if !defined(_WIN32)
// How far a file's time may lag its write: a tick of the coarse clock the kernel stamps files
// with.
double fileTimeLagMilliseconds() {
    timespec tick{};
    clock_getres(CLOCK_REALTIME_COARSE, &tick);
    return static_cast<double>(tick.tv_sec) * 1000.0 + static_cast<double>(tick.tv_nsec) / 1e6;
}
#endif

TEST(RenderWatcher, ACompletedRenderEndsAtItsLogsLastChange) {
    frame::OsServices& os = frame::os();
    kvt::RenderWatch watch;
    watch.log = (freshTestFolder("watcher") / "render.log").generic_string();
    const double start = os.nowMilliseconds();
    kvt::RenderWatcher watcher(watch, start);
    os.sleepMilliseconds(200);
    const double writing = os.nowMilliseconds();
    std::ofstream(watch.log) << "frame 1 completed\n";
    const double written = os.nowMilliseconds();
    os.sleepMilliseconds(600);
    // the poll's time; its look at this log comes 300 ms later (other frames looked at first)
    const double polled = os.nowMilliseconds();
    os.sleepMilliseconds(300);
    kvt::Outcome outcome = kvt::Outcome::interrupted;
    std::vector<std::string> lines;
    ::testing::internal::CaptureStdout();  // the watcher's report line
    ASSERT_TRUE(watcher.look(polled, outcome, lines));
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(outcome, kvt::Outcome::completed);
#if defined(_WIN32)
    // under Wine a log's age reads longer than it is, and the end falls back on the start
    (void)writing;
    EXPECT_GE(watcher.endedAt(), start);
#else
    EXPECT_GE(watcher.endedAt(), writing - fileTimeLagMilliseconds() - 1);  // not 300 ms early
#endif
    EXPECT_LT(watcher.endedAt(), written + 300);  // the look came 900 ms after the write
}

}  // namespace
