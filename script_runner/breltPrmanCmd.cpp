#include "breltPrmanCmd.h"

#include "BreltParse_For_Maya.flags.h"

namespace {

// Actions selected by -type.
constexpr int kRunPython = -1;
constexpr int kRunMel = 0;
constexpr int kSetIsBoolean = 1;
// Without -type nothing runs; without -isBoolean the value counts as false.
constexpr int kNoAction = 2;
constexpr int kNotTrue = 0;

}  // namespace

breltPrmanCmd::~breltPrmanCmd() = default;

MStatus breltPrmanCmd::doIt(const MArgList& args) {
    namespace flag = flags::breltScriptsParse;
    MString python;
    MString mel;
    int type = kNoAction;
    int isBoolean = kNotTrue;
    frame::readFlag(args, flag::type, type);
    frame::readFlag(args, flag::python, python);
    frame::readFlag(args, flag::mel, mel);
    frame::readFlag(args, flag::isBoolean, isBoolean);
    // -conditionType and -conditionValue are accepted and have no effect.

    // What the executed text returns is the host's business, not the caller's.
    switch (type) {
        case kRunPython:
            MGlobal::executePythonCommand(python, false, false);
            break;
        case kRunMel:
            MGlobal::executeCommand(mel, false, false);
            break;
        case kSetIsBoolean:
            MGlobal::executeCommand(
                isBoolean == 1 ? "global int $isBoolean = 1" : "global int $isBoolean = 0", false,
                false);
            break;
        default:
            break;
    }
    return MStatus::kSuccess;
}
