// The guards of one render on the machine's real clock: a completed render ends when its log
// last changed, not at the look that read it a poll interval later.
#include <gtest/gtest.h>

#include <fstream>

#include "os_services.h"
#include "test_folder.h"
#include "watch/render_watch.h"

namespace {

TEST(RenderWatcher, ACompletedRenderEndsAtItsLogsLastChange) {
    frame::OsServices& os = frame::os();
    kvt::RenderWatch watch;
    watch.log = (freshTestFolder("watcher") / "render.log").generic_string();
    const double start = os.nowMilliseconds();
    kvt::RenderWatcher watcher(watch, start);
    std::ofstream(watch.log) << "frame 1 completed\n";
    const double written = os.nowMilliseconds();
    os.sleepMilliseconds(600);
    kvt::Outcome outcome = kvt::Outcome::interrupted;
    std::vector<std::string> lines;
    ::testing::internal::CaptureStdout();  // the watcher's report line
    const double looked = os.nowMilliseconds();
    ASSERT_TRUE(watcher.look(looked, outcome, lines));
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(outcome, kvt::Outcome::completed);
    EXPECT_GE(watcher.endedAt(), start);
    EXPECT_LT(watcher.endedAt(), written + 300);  // the look came 600 ms after the write
}

}  // namespace
