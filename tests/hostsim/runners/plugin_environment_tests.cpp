// The environment the plug-ins read, as the shell and the Python module set it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "runners/plugin_environment.h"

namespace {

// Sets `variable`, or with nullptr removes it.
void put(const char* variable, const char* value) {
#if defined(_WIN32)
    _putenv_s(variable, value == nullptr ? "" : value);
#else
    if (value == nullptr)
        unsetenv(variable);
    else
        setenv(variable, value, 1);
#endif
}

std::string value(const char* variable) {
    const char* set = std::getenv(variable);
    return set == nullptr ? "(unset)" : set;
}

// Set when unset, set again when this process set it (a later session's programs), and
// left alone when the user named another.
TEST(PluginEnvironment, SetsWhatNoOneElseSetAndReplacesOnlyItsOwn) {
    put("BRELT_KVT_TASK_COMMAND", nullptr);
    put("BRELT_KVT_FOLLOW", nullptr);
    hostsim::RenderSettings render;
    render.executable = "/first/bin/hostsim";
    hostsim::setPluginEnvironment(render, "/first/bin");
    EXPECT_EQ(value("BRELT_KVT_TASK_COMMAND"), hostsim::farmTaskCommand(render));
    EXPECT_EQ(value("BRELT_KVT_FOLLOW"),
              (std::filesystem::path("/first/bin") / "kvt_follow").string());

    render.executable = "/second/bin/hostsim";
    hostsim::setPluginEnvironment(render, "/second/bin");
    EXPECT_EQ(value("BRELT_KVT_TASK_COMMAND"), hostsim::farmTaskCommand(render));
    EXPECT_EQ(value("BRELT_KVT_FOLLOW"),
              (std::filesystem::path("/second/bin") / "kvt_follow").string());

    put("BRELT_KVT_TASK_COMMAND", "my-renderer {frame}");
    put("BRELT_KVT_FOLLOW", "/site/kvt_follow");
    hostsim::setPluginEnvironment(render, "/third/bin");
    EXPECT_EQ(value("BRELT_KVT_TASK_COMMAND"), "my-renderer {frame}");
    EXPECT_EQ(value("BRELT_KVT_FOLLOW"), "/site/kvt_follow");
    put("BRELT_KVT_TASK_COMMAND", nullptr);
    put("BRELT_KVT_FOLLOW", nullptr);
}

}  // namespace
