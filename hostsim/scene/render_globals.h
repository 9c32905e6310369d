// The scene's render settings node, "defaultRenderGlobals", with the range a batch render
// covers. Every scene has one: a new scene, and a scene file read without one.
#ifndef HOSTSIM_SCENE_RENDER_GLOBALS_H
#define HOSTSIM_SCENE_RENDER_GLOBALS_H

#include "scene/scene.h"

namespace hostsim {

// Adds the node, frames 1 to 10, unless the scene has one.
void addRenderGlobals(Scene& scene);

// The frame attribute (startFrame, endFrame) of the scene's node, or `fallback`.
int renderGlobalsFrame(Scene& scene, const char* attribute, int fallback);

}  // namespace hostsim

#endif
