// KVT loaded through the stand-in host, with the plug-in's sleeps and file removals in virtual
// time and a stand-in render that writes its log at chosen virtual moments. The journal holds
// the whole timeline: the host commands, and the sleeps, removals and renders with their
// moments.
#ifndef BRELT_TESTS_KVT_FIXTURE_H
#define BRELT_TESTS_KVT_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include "host_test.h"
#include "test_folder.h"

namespace kvt_test {

using Lines = std::vector<std::string>;

// Virtual time: sleeping moves the clock on and runs what falls due meanwhile.
struct VirtualClock {
    double now = 0;
    std::multimap<double, std::function<void()>> due;
    std::function<void(double)> onSleep;  // after each sleep, at the new time
    hostsim::Session* session = nullptr;

    void at(double moment, std::function<void()> action) { due.emplace(moment, std::move(action)); }
    void advance(double milliseconds) {
        const double until = now + milliseconds;
        while (!due.empty() && due.begin()->first <= until) {
            now = due.begin()->first;
            auto action = std::move(due.begin()->second);
            due.erase(due.begin());
            action();
        }
        now = until;
    }
};

inline VirtualClock* theClock = nullptr;

// No test waits a virtual hour: past it the run is interrupted, so a fault fails the test
// instead of hanging it.
inline constexpr double kVirtualHour = 3600.0 * 1000.0;

inline void virtualSleep(unsigned int milliseconds) {
    theClock->session->journal().record(
        hostsim::JournalEntry("sleep").integer("ms", milliseconds).number("at", theClock->now));
    theClock->advance(milliseconds);
    if (theClock->onSleep) theClock->onSleep(theClock->now);
    if (theClock->now > kVirtualHour) theClock->session->requestInterrupt();
}

inline int virtualRemove(const char* path) {
    theClock->session->journal().record(
        hostsim::JournalEntry("remove").text("path", path).number("at", theClock->now));
    return std::remove(path) == 0 ? 1 : 0;
}

inline double virtualNow() {
    return theClock->now;
}

// What the plug-in spends stands still: its writes are always within their budget, so that
// which of them are made does not hang on how busy the machine is.
inline double noTimeSpent() {
    return 0;
}

inline const BreltOsOverride kVirtualServices = {virtualSleep, virtualRemove, virtualNow, nullptr,
                                                 nullptr,      noTimeSpent,   nullptr};

class KvtTest : public HostTest {
  protected:
    KvtTest() {
        folder_ =
            testTempFolder() /
            ("kvt_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
        // forward slashes: these paths go into MEL string literals, where a backslash escapes
        log_ = (folder_ / "render.log").generic_string();
        scene_ = (folder_ / "shot.scene").generic_string();
        theClock = &clock_;
        clock_.session = &session();
        session().setOsOverride(&kVirtualServices);
        // each render writes its frame's completion line after `renderMilliseconds`
        session().startBatchRender = [this](const std::string& scene, std::string&) {
            const std::string frame = session()
                                          .scene()
                                          .findByName("defaultRenderGlobals")
                                          ->attributes["startFrame"]
                                          .text();
            session().journal().record(
                hostsim::JournalEntry("render").text("scene", scene).number("at", clock_.now));
            const int attempt = ++rendersOf[frame];
            if (renderScript) {
                renderScript(std::stoi(frame), attempt);
                return true;
            }
            if (renderMilliseconds >= 0)
                clock_.at(clock_.now + renderMilliseconds, [this, frame] {
                    std::ofstream(log_, std::ios::app)
                        << "render of frame " << frame << " completed\n";
                });
            return true;
        };
        EXPECT_TRUE(run("loadPlugin QuorralBatch; file -rename \"" + scene_ + "\""));
        clear();
    }
    ~KvtTest() override {
        session().setOsOverride(nullptr);
        theClock = nullptr;
    }
    // Runs a KVT call, keeping what the watcher reports on standard output.
    bool kvt(const std::string& flags) {
        ::testing::internal::CaptureStdout();
        const bool ok = run("KVT " + flags);
        reports_ = ::testing::internal::GetCapturedStdout();
        return ok;
    }
    // The journal after the invoke line, with the scene's folder written as DIR.
    Lines timeline() {
        Lines lines;
        for (std::size_t n = 1; n < journal().size(); ++n) {
            std::string line = journal()[n];
            const std::string folder = folder_.generic_string();
            for (std::size_t at; (at = line.find(folder)) != std::string::npos;)
                line.replace(at, folder.size(), "DIR");
            lines.push_back(line);
        }
        return lines;
    }
    static std::string mel(const std::string& text) {
        return R"({"op":"mel","text":)" + hostsim::jsonString(text) +
               R"(,"display":false,"undo":false})";
    }
    static std::string sleepAt(double at) {
        return R"({"op":"sleep","ms":5000,"at":)" + hostsim::formatNumber(at) + "}";
    }
    static std::string removeAt(double at) {
        return R"({"op":"remove","path":"DIR/render.log","at":)" + hostsim::formatNumber(at) + "}";
    }
    static std::string renderAt(double at) {
        return R"({"op":"render","scene":"DIR/shot.scene","at":)" + hostsim::formatNumber(at) + "}";
    }
    // One frame's commands from the log's removal to the render's start.
    static Lines frameStart(const std::string& frame, double at) {
        return {removeAt(at),
                mel("setAttr \"defaultRenderGlobals.startFrame\" " + frame),
                mel("setAttr \"defaultRenderGlobals.endFrame\" " + frame),
                mel("file -s"),
                mel("batchRender -f \"DIR/shot.scene\""),
                renderAt(at)};
    }
    static void append(Lines& to, const Lines& more) {
        to.insert(to.end(), more.begin(), more.end());
    }

    // Appends `text` to the log `after` milliseconds from now (virtual).
    void writeLogAfter(double after, const std::string& text) {
        clock_.at(clock_.now + after,
                  [this, text] { std::ofstream(log_, std::ios::binary | std::ios::app) << text; });
    }

    VirtualClock clock_;
    double renderMilliseconds = 3000;
    // What a render writes, given its frame and the how-manyth render of that frame it is;
    // unset: the completion line after renderMilliseconds.
    std::function<void(int frame, int attempt)> renderScript;
    std::map<std::string, int> rendersOf;
    std::filesystem::path folder_;
    std::string log_, scene_, reports_;
};

inline const char* const kFinish = R"({"op":"result","text":"KTV Finish! \n"})";

// KVT in virtual time that never runs past a virtual hour, whatever goes wrong, with the
// lines it showed and its sleeps at hand.
class KvtGuards : public KvtTest {
  protected:
    KvtGuards() {
        // never more than a virtual hour, whatever goes wrong
        clock_.onSleep = [this](double now) {
            if (now > kVirtualHour) session().requestInterrupt();
        };
    }
    std::vector<std::string> lines(const char* op) {
        std::vector<std::string> texts;
        for (const nlohmann::json& entry : journalEntries(op)) texts.push_back(entry.at("text"));
        return texts;
    }
    std::vector<double> sleeps() {
        std::vector<double> ms;
        for (const nlohmann::json& entry : journalEntries("sleep")) ms.push_back(entry.at("ms"));
        return ms;
    }
    std::string call(const std::string& flags) { return "-ef 1 -log \"" + log_ + "\" " + flags; }
};

}  // namespace kvt_test

#endif
