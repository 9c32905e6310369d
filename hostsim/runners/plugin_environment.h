// The settings the plug-ins read from the host's environment, set by the shell and by the
// Python module alike as a session opens.
#ifndef BRELT_HOSTSIM_RUNNERS_PLUGIN_ENVIRONMENT_H
#define BRELT_HOSTSIM_RUNNERS_PLUGIN_ENVIRONMENT_H

#include <filesystem>

#include "runners/stand_in_renderer.h"

namespace hostsim {

// KVT's farm tasks render with this host's own renderer (BRELT_KVT_TASK_COMMAND, from
// `render`), and a detached sequence is followed by the kvt_follow in `programs`
// (BRELT_KVT_FOLLOW). A variable the environment names otherwise is left as it is; one this
// process set itself is set again, so that a later session's values replace an earlier one's.
void setPluginEnvironment(const RenderSettings& render, const std::filesystem::path& programs);

}  // namespace hostsim

#endif
