// Scene files and the batch renderer: file -rename / -s / -o / -q -sn, batchRender -f.
#include <filesystem>

#include "scene_file.h"
#include "session.h"

namespace hostsim {
namespace {

using Arguments = std::vector<mel::CallArgument>;

// A node already there is left alone, so this can run at startup and after each open without
// touching the frame range a scene file brought along. The values 1 and 10 are the same as the
// fallbacks runBatchRender uses when it reads the range.
void addRenderGlobalsIfMissing(Scene& scene) {
    if (scene.findByName("defaultRenderGlobals") != nullptr) return;
    Node& globals = scene.createNode("renderGlobals", "defaultRenderGlobals");
    globals.attributes["startFrame"] = Value::ofInt(1);
    globals.attributes["endFrame"] = Value::ofInt(10);
}

Value file(Session& session, const Arguments& arguments) {
    CommandArguments args("file", arguments,
                          {{"rn", "rename", true},
                           {"s", "save", false},
                           {"o", "open", false},
                           {"f", "force", false},
                           {"q", "query", false},
                           {"sn", "sceneName", false}});
    // The flags are tested in a fixed order and each branch returns, so when several are given the
    // first one tested decides: with -rename and -s together the scene is renamed and not saved.
    if (args.has("query")) {
        if (!args.has("sceneName")) args.fail("-q asks for -sn.");
        return Value::ofString(session.sceneName);
    }
    if (args.has("rename")) {
        args.expectPositionals(0, 0, "-rename takes its path as the flag's value.");
        // Changes the name in the session and writes nothing; a later -s saves to this path.
        session.sceneName = args.value("rename").text();
        return Value::ofString(session.sceneName);
    }
    if (args.has("save")) {
        if (session.sceneName.empty())
            args.fail("the scene is untitled; name it first with file -rename PATH.");
        // The playback range lives in the session and not in the scene, so it travels in the
        // settings here and comes back out of them in the open branch.
        SceneSettings settings{session.playbackStart, session.playbackEnd};
        std::string error;
        if (!saveScene(session.scene(), settings, session.sceneName, error)) args.fail(error + ".");
        return Value::ofString(session.sceneName);
    }
    if (args.has("open")) {
        args.expectPositionals(1, 1, "-o expects the scene file.");
        const std::string path = args.positionals().front().text();
        SceneSettings settings;
        std::string error;
        if (!loadScene(session.scene(), settings, path, error)) args.fail(error + ".");
        addRenderGlobalsIfMissing(session.scene());
        // The range and the name are taken over only after loadScene has succeeded, so a failed
        // open leaves both as they were.
        session.playbackStart = settings.playbackStart;
        session.playbackEnd = settings.playbackEnd;
        session.sceneName = path;
        return Value::ofString(path);
    }
    // No return follows, so this relies on fail not coming back.
    args.fail("expects -rename PATH, -s, -o PATH or -q -sn.");
}

Value batchRender(Session& session, const Arguments& arguments) {
    CommandArguments args("batchRender", arguments, {{"f", "sceneFile", true}});
    if (!args.has("sceneFile")) args.fail("expects -f with the saved scene file.");
    const std::string scene = args.value("sceneFile").text();
    std::error_code ignored;
    // With the error code argument a file system failure gives false instead of throwing, so a
    // missing path, a directory and a path that cannot be examined all end in the same message.
    if (scene.empty() || !std::filesystem::is_regular_file(scene, ignored))
        args.fail("no scene file \"" + scene + "\".");
    std::string error;
    if (!session.startBatchRender(scene, error)) args.fail(error + ".");
    return Value();
}

}  // namespace

void addRenderCommands(Session& session) {
    addRenderGlobalsIfMissing(session.scene());
    session.addBuiltin("file", file);
    session.addBuiltin("batchRender", batchRender);
}

}  // namespace hostsim
