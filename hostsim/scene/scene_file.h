// The stand-in host's scene file: a line-based text format with every node, attribute, fluid
// content that is not zero, and particle position.
#ifndef HOSTSIM_SCENE_FILE_H
#define HOSTSIM_SCENE_FILE_H

#include <string>

#include "scene/fluid_limits.h"
#include "scene/scene.h"

namespace hostsim {

struct SceneSettings {
    double playbackStart = 1.0;
    double playbackEnd = 24.0;
};

// False with the reason in `error`.
bool saveScene(const Scene& scene, const SceneSettings& settings, const std::string& path,
               std::string& error);
// Replaces `scene` only when the whole file reads and every fluid in it fits `limits`.
bool loadScene(Scene& scene, SceneSettings& settings, const std::string& path,
               const FluidLimits& limits, std::string& error);

}  // namespace hostsim

#endif
