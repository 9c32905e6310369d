/*
 * Asks the host for the scene and the time, and sets both up for rendering, through its own
 * commands. Without -frames the first frame is the host's time at that moment, so a start frame
 * has to be applied with moveTimeTo before beginRecord runs. saveSceneToRender sets the render
 * range before it saves, because the saved file holds only what was set by then.
 */
#include "sequence_start.h"

#include "os_services.h"
#include "report/paths.h"

namespace kvt {

int firstFrameAsked(const Request& request) {
    if (!request.frames.empty()) return request.frames.front();
    int first = 0;
    MGlobal::executeCommand("currentTime -q", first, false, false);
    return first;
}

void moveTimeTo(long long frame) {
    MGlobal::executeCommand(("currentTime -e " + std::to_string(frame) + ";").c_str(), false,
                            false);
}

int beginRecord(const Request& request, RenderRecord& record) {
    record.scene = MGlobal::executeCommandStringResult("file -q -sn").asChar();
    // An untitled scene has an empty name; sceneFile is then left alone, not made from an empty
    // path.
    if (!record.scene.empty())
        record.sceneFile = absolutePath(record.scene, frame::os().currentFolder());
    const int first = firstFrameAsked(request);
    record.firstFrame = first;
    record.lastFrame = request.endFrame;
    return first;
}

std::string saveSceneToRender(const std::string& first, const std::string& last,
                              const std::string& frames, std::string& why) {
    MGlobal::executeCommand(("setAttr \"defaultRenderGlobals.startFrame\" " + first).c_str(), false,
                            false);
    MGlobal::executeCommand(("setAttr \"defaultRenderGlobals.endFrame\" " + last).c_str(), false,
                            false);
    const std::string sceneFile =
        MGlobal::executeCommandStringResult("file -s", false, false).asChar();
    if (sceneFile.empty())
        why = "cannot render " + frames +
              ": saving the scene gave no file (an untitled scene is named with file -rename "
              "PATH).";
    return sceneFile;
}

}  // namespace kvt
