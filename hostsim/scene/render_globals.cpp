/*
 * Creates and reads the one node that holds the render range, found by a fixed name.
 */
#include "scene/render_globals.h"

namespace hostsim {
namespace {
const char* const kName = "defaultRenderGlobals";
}

void addRenderGlobals(Scene& scene) {
    // Without this check createNode would add a second node as "defaultRenderGlobals1", which the
    // look-up by name would not find.
    if (scene.findByName(kName) != nullptr) return;
    Node& globals = scene.createNode("renderGlobals", kName);
    globals.attributes["startFrame"] = Value::ofInt(1);
    globals.attributes["endFrame"] = Value::ofInt(10);
}

int renderGlobalsFrame(Scene& scene, const char* attribute, int fallback) {
    const Node* globals = scene.findByName(kName);
    if (globals == nullptr) return fallback;
    auto found = globals->attributes.find(attribute);
    return found != globals->attributes.end() ? found->second.asInt() : fallback;
}

}  // namespace hostsim
