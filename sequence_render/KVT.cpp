#include "KVT.h"

#include <cstdint>
#include <cstdio>
#include <string>

#include "flag_reading.h"
#include "log_watcher.h"
#include "os_services.h"

namespace {

constexpr unsigned int kPollMilliseconds = 5000;
const char* const kCompletionWord = "completed";

std::string decimal(long long value) {
    char text[32];
    std::snprintf(text, sizeof text, "%lld", value);
    return text;
}

// The scene path goes into a MEL string literal: escape what would end it or start an escape.
MString quotedForMel(const MString& path) {
    std::string text;
    for (const char* c = path.asChar(); *c != '\0'; ++c) {
        if (*c == '\n' || *c == '\r') {
            text += *c == '\n' ? "\\n" : "\\r";  // a raw line break would end the literal
            continue;
        }
        if (*c == '"' || *c == '\\') text += '\\';
        text += *c;
    }
    return text.c_str();
}

}  // namespace

KVT::~KVT() = default;

MStatus KVT::doIt(const MArgList& args) {
    frame::readFlag(args, "s", "status", status);
    // Without an end frame the loop has no end: the call is refused before anything is done.
    const unsigned int endIndex = args.flagIndex("ef", "endFrame");
    if (endIndex == MArgList::kInvalidArgIndex || !args.get(endIndex + 1, endFrame)) {
        displayError("Failure Error : KVT needs -endFrame (-ef) with the last frame to render.");
        return MStatus::kFailure;
    }
    frame::readFlag(args, "log", "logPath", logPath);

    const std::string logPathText = logPath.asChar();
    MString sceneFile;
    bool firstPassDone = false;
    int currentFrame = 0;
    std::string nextFrameText;
    MComputation computation;
    computation.beginComputation();
    // Sleeps, then tells whether the user asked to stop.
    auto waitAndCheck = [&](unsigned int milliseconds) {
        frame::os().sleepMilliseconds(milliseconds);
        return computation.isInterruptRequested();
    };
    auto interrupted = [&]() {
        computation.endComputation();
        displayError(
            ("Failure Error : KVT interrupted; frame " + decimal(currentFrame) + " is unfinished.")
                .c_str());
        return MStatus::kFailure;
    };

    for (;;) {
        if (firstPassDone)
            MGlobal::executeCommand(("currentTime -e " + nextFrameText + ";").c_str(), false,
                                    false);
        MGlobal::executeCommand("currentTime -q", currentFrame, false, false);
        if (currentFrame > endFrame) break;

        const std::string frameText = decimal(currentFrame);
        nextFrameText = decimal(static_cast<long long>(currentFrame) + 1);
        if (firstPassDone) {
            MGlobal::executeCommand("print(\"Starting Rendering Frame \" + `currentTime -q`)",
                                    false, false);
            if (waitAndCheck(kPollMilliseconds)) return interrupted();
        }
        frame::os().removeFile(logPathText.c_str());
        MGlobal::executeCommand(
            ("setAttr \"defaultRenderGlobals.startFrame\" " + frameText).c_str(), false, false);
        MGlobal::executeCommand(("setAttr \"defaultRenderGlobals.endFrame\" " + frameText).c_str(),
                                false, false);
        sceneFile = MGlobal::executeCommandStringResult("file -s", false, false);
        MGlobal::executeCommand("batchRender -f \"" + quotedForMel(sceneFile) + "\"", false, false);
        firstPassDone = true;

        for (;;) {
            if (waitAndCheck(kPollMilliseconds)) return interrupted();
            std::uint64_t hits = 0;
            scanLog(logPathText, kCompletionWord, hits);
            if (hits > 0) break;
        }
        // The frame after the largest one cannot be named: the sequence ends there.
        if (currentFrame == INT32_MAX) break;
    }
    computation.endComputation();
    setResult("KTV Finish! \n");
    return MStatus::kSuccess;
}
