/*
 * Publishes two settings as environment variables, remembering what it wrote so that values set
 * elsewhere are kept.
 */
#include "runners/plugin_environment.h"

#include <cstdlib>
#include <map>
#include <string>

namespace hostsim {
namespace {

void setOurs(const char* variable, const std::string& value) {
    static std::map<std::string, std::string> setByUs;
    std::string& ours = setByUs[variable];
    const char* now = std::getenv(variable);
    // Compared by content with the value last written here, so a variable changed since then is
    // left alone as well.
    if (now != nullptr && now != ours) return;
#if defined(_WIN32)
    _putenv_s(variable, value.c_str());
#else
    setenv(variable, value.c_str(), 1);
#endif
    ours = value;
}

}  // namespace

void setPluginEnvironment(const RenderSettings& render, const std::filesystem::path& programs) {
    setOurs("BRELT_KVT_TASK_COMMAND", farmTaskCommand(render));
    setOurs("BRELT_KVT_FOLLOW", (programs / "kvt_follow").string());
}

}  // namespace hostsim
