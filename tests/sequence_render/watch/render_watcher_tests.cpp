// The guards of one render on the machine's real clock: a completed render ends when its log
// last changed, not at the look that read it a poll interval later, nor earlier when the look
// comes late after its poll began.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "os_services.h"
#include "test_folder.h"
#include "watch/render_watch.h"

namespace {

// When the log last changed, on the fine clock, as the file's own clock tells it: the kernel
// stamps files from a coarse clock that may lag a write by a tick or more on a busy machine,
// so the write's time on the fine clock is no bound for it.
double lastChangeMilliseconds(const std::string& path) {
    const double now = frame::os().nowMilliseconds();
    const auto age =
        std::filesystem::file_time_type::clock::now() - std::filesystem::last_write_time(path);
    return now - std::chrono::duration<double, std::milli>(age).count();
}

TEST(RenderWatcher, ACompletedRenderEndsAtItsLogsLastChange) {
    frame::OsServices& os = frame::os();
    kvt::RenderWatch watch;
    watch.log = (freshTestFolder("watcher") / "render.log").generic_string();
    const double start = os.nowMilliseconds();
    kvt::RenderWatcher watcher(watch, start);
    os.sleepMilliseconds(200);
    std::ofstream(watch.log) << "frame 1 completed\n";
    const double written = os.nowMilliseconds();
    const double changed = lastChangeMilliseconds(watch.log);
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
    (void)changed;
    EXPECT_GE(watcher.endedAt(), start);
#else
    EXPECT_GE(watcher.endedAt(), changed - 1);  // not 300 ms early
#endif
    EXPECT_LT(watcher.endedAt(), written + 300);  // the look came 900 ms after the write
}

}  // namespace
