// Scene files and the batch renderer: file -rename / -s / -o / -q -sn, batchRender -f / -cancel.
#include <filesystem>

#include "commands/command_sets.h"
#include "scene/render_globals.h"
#include "scene/scene_file.h"
#include "session.h"

namespace hostsim {
namespace {

// The flags are tried in the order below and the first one present settles the call: with both -s
// and -o the scene is saved and nothing is opened. The last line has no return after it, as
// args.fail does not come back.
Value file(Session& session, const CommandArguments& args) {
    if (args.has("query")) {
        if (!args.has("sceneName")) args.fail("-q asks for -sn.");
        return Value::ofString(session.sceneName);
    }
    if (args.has("rename")) {
        args.expectPositionals(0, 0, "-rename takes its path as the flag's value.");
        session.sceneName = args.fileText(args.value("rename"), "-rename");
        return Value::ofString(session.sceneName);
    }
    if (args.has("save")) {
        if (session.sceneName.empty())
            args.fail("the scene is untitled; name it first with file -rename PATH.");
        // The playback range is kept in the session and not in the scene, so it travels through
        // the settings: packed here, unpacked into the session by -o.
        SceneSettings settings{session.playbackStart, session.playbackEnd};
        std::string error;
        if (!saveScene(session.scene(), settings, session.sceneName, error)) args.fail(error + ".");
        return Value::ofString(session.sceneName);
    }
    if (args.has("open")) {
        args.expectPositionals(1, 1, "-o expects the scene file.");
        const std::string path = args.fileText(args.positionals().front(), "the scene file");
        SceneSettings settings;
        std::string error;
        // A failed load leaves here, before the lines below, so the session keeps its earlier name
        // and playback range.
        if (!loadScene(session.scene(), settings, path, session.options().fluidLimits, error))
            args.fail(error + ".");
        addRenderGlobals(session.scene());
        session.playbackStart = settings.playbackStart;
        session.playbackEnd = settings.playbackEnd;
        session.sceneName = path;
        return Value::ofString(path);
    }
    args.fail("expects -rename PATH, -s, -o PATH or -q -sn.");
}

Value batchRender(Session& session, const CommandArguments& args) {
    // the renders this session started, ended: a caller that gave one up is sure it writes
    // no more
    if (args.has("cancel")) {
        // A negative number is the sign of failure; 0 is a good result and is returned as such.
        const int ended = session.endBatchRenders();
        if (ended < 0) args.fail("-cancel could not end the renders this session started.");
        return Value::ofInt(ended);
    }
    if (!args.has("sceneFile")) args.fail("expects -f with the saved scene file, or -cancel.");
    const std::string scene = args.fileText(args.value("sceneFile"), "-sceneFile");
    std::error_code ignored;
    // With an error code given, is_regular_file answers false and does not throw, so a path that
    // cannot be examined gets the same message as a missing file.
    if (scene.empty() || !std::filesystem::is_regular_file(scene, ignored))
        args.fail("no scene file \"" + scene + "\".");
    std::string error;
    if (!session.startBatchRender(scene, error)) args.fail(error + ".");
    return Value();
}

}  // namespace

const CommandSet& sceneFileCommands() {
    // The third field tells whether a flag takes a value: rename is read with args.value, while
    // open has false and finds its path among the positionals.
    static const CommandSet commands = {
        {"file",
         {{"rn", "rename", true},
          {"s", "save", false},
          {"o", "open", false},
          {"f", "force", false},
          {"q", "query", false},
          {"sn", "sceneName", false}},
         file},
        {"batchRender", {{"f", "sceneFile", true}, {"c", "cancel", false}}, batchRender},
    };
    return commands;
}

}  // namespace hostsim
