#include "bFluid.h"

#include <cstdint>
#include <cstring>

#include "BreltFX_Swellkit_ForMaya2010.flags.h"
#include "find_node.h"
#include "resize_state.h"

namespace {

// The name goes into MEL texts. A character that no node name or pattern can hold would let
// it change those texts, so such a name is treated as matching no node.
bool isNodeNameOrPattern(const MString& text) {
    for (const char* c = text.asChar(); *c != '\0'; ++c) {
        const bool letterOrDigit =
            (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9');
        if (!letterOrDigit && std::strchr("_:|*?", *c) == nullptr) return false;
    }
    return true;
}

// The host's 32-bit int sum: it wraps rather than overflows.
std::int32_t sum32(int x, int y, int z) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(x) + static_cast<std::uint32_t>(y) +
                                     static_cast<std::uint32_t>(z));
}

}  // namespace

bFluid::~bFluid() = default;

MStatus bFluid::readFlags(const MArgList& args) {
    namespace flag = flags::breltFluid;
    double current = 0.0, begin = 0.0, end = 0.0, step = 0.0;
    resize = -1;
    settime = -1;
    createnode = false;

    frame::readFlag(args, flag::name, name);
    if (isNodeNameOrPattern(name)) frame::findNodeByName(name, fluidNode);
    const MStatus found =
        frame::checkFoundNode(fluidNode, MFn::kFluid, "There is no fluid node with the given name.",
                              "The named node is not a fluid.");
    if (!found) return found;

    frame::readFlag(args, flag::resx, resx);
    frame::readFlag(args, flag::resy, resy);
    frame::readFlag(args, flag::resz, resz);
    frame::readFlag(args, flag::resize, resize);
    frame::readFlag(args, flag::settime, settime);
    frame::readFlag(args, flag::setcurrent, current);
    frame::readFlag(args, flag::setbegin, begin);
    frame::readFlag(args, flag::setend, end);
    frame::readFlag(args, flag::setstep, step);
    frame::readFlag(args, flag::createnode, createnode);

    if (settime != -1) {
        if (!(current > 0)) {
            MGlobal::displayError("Current time not set.");
            return MStatus::kFailure;
        }
        callTime = current;
        if (resizeState.rangeSetCount > 1) {
            // a later range setting: values not given stay 0
            if (begin > 0) beginTime = begin;
            if (end > 0) endTime = end;
            if (step > 0) stepTime = step;
        } else {
            // the first range setting after load: defaults 1, 48 and 1
            beginTime = begin > 0 ? begin : 1.0;
            endTime = end > 0 ? end : 48.0;
            stepTime = step > 0 ? step : 1.0;
        }
        timeValid = true;
    }
    if (resizeState.rangeCurrent > 0 && resizeState.rangeBegin > 0) timeValid = true;
    return MStatus::kSuccess;
}

MStatus bFluid::doIt(const MArgList& args) {
    readFlags(args);  // every step below runs whatever it returned
    MGlobal::executeCommand("cycleCheck -e off", false, false);
    if (createnode) createDriverExpression(name, resx, resy, resz);
    // the first call after load always stores a range
    if ((timeValid && settime == 1) || resizeState.rangeSetCount == 1)
        setTimeRange(beginTime, endTime, stepTime, callTime);
    if (callTime >= 1 && settime == 0)
        setTimeRange(resizeState.rangeBegin, resizeState.rangeEnd, resizeState.rangeStep, callTime);
    if (resize > 0 && (resizeState.rangeCurrent < 1 || resizeState.rangeBegin < 1)) {
        if (!resizeState.extendFinished)
            MGlobal::displayError("Failure Error : Realtime resize must set time first.");
        return MStatus::kSuccess;
    }
    if (resize == 0 && sum32(resx, resy, resz) != 0) extendFluid(0, resx, resy, resz);
    if (resize > 0 && timeValid) extendFluid(resize, resx, resy, resz);
    return MStatus::kSuccess;
}

MStatus bFluid::setTimeRange(double begin, double end, double step, double current) {
    resizeState.rangeBegin = begin;
    resizeState.rangeEnd = end;
    resizeState.rangeStep = step;
    resizeState.rangeCurrent = current;
    // only whether it is still 1 matters: it stops short of overflowing
    if (resizeState.rangeSetCount < INT32_MAX) ++resizeState.rangeSetCount;
    return MStatus::kSuccess;
}
