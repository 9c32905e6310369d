// The extension step of breltFluid: the host grows the selected fluid through its MEL
// procedure doExtendFluid; mode 0 grows it at once, mode 1 once per whole step of the range.
#include <cstdio>
#include <limits>

#include "bFluid.h"
#include "resize_state.h"

namespace {

// Every text formatted here is far shorter.
constexpr int kTextSize = 256;

unsigned int asUnsigned(int count) {
    return static_cast<unsigned int>(count);
}

// A time shown as a whole unsigned number: the fraction dropped, out-of-range times held at
// the nearest end rather than converted with undefined results.
unsigned int wholeTime(double time) {
    if (!(time > 0)) return 0;
    if (time >= 4294967295.0) return std::numeric_limits<unsigned int>::max();
    return static_cast<unsigned int>(time);
}

// Whether `quotient` is a whole number that a 32-bit int holds; larger quotients do not
// convert, so they never count as whole.
bool isWholeInt32(double quotient) {
    if (!(quotient > -2147483649.0 && quotient < 2147483648.0)) return false;
    return static_cast<double>(static_cast<int>(quotient)) == quotient;
}

void selectAndExtend(const MString& name, int x, int y, int z) {
    MGlobal::executeCommand("select -r " + name, false, false);
    char text[kTextSize];
    std::snprintf(text, sizeof text, "doExtendFluid 1 { \"0\", %u, 0, %u, 0, %u }", asUnsigned(x),
                  asUnsigned(y), asUnsigned(z));
    MGlobal::executeCommand(text, false, false);
}

struct Resolution {
    unsigned int width = 0, height = 0, depth = 0;
};

Resolution readResolution(const MFnFluid& fluid) {
    Resolution resolution;
    fluid.getResolution(resolution.width, resolution.height, resolution.depth);
    return resolution;
}

void showResolution(const Resolution& resolution) {
    char text[kTextSize];
    std::snprintf(text, sizeof text, "New Resolution %u %u %u", resolution.width, resolution.height,
                  resolution.depth);
    MGlobal::displayInfo(text);
}

}  // namespace

MStatus bFluid::extendFluid(int mode, int x, int y, int z) {
    ResizeState& range = resizeState;
    if (mode == 0) {
        selectAndExtend(name, x, y, z);
        showResolution(readResolution(MFnFluid(fluidNode)));
        return MStatus::kSuccess;
    }
    if (mode != 1) return MStatus::kSuccess;

    if (range.rangeCurrent < 0 || range.rangeBegin < 0 || range.rangeBegin > range.rangeEnd ||
        range.rangeStep < 0.05) {
        MGlobal::displayError("Check time range.");
        return MStatus::kSuccess;
    }
    if (range.rangeBegin == range.rangeEnd) {
        MGlobal::displayWarning("Start resize time = end time. Resize stop.");
        return MStatus::kSuccess;
    }
    if (range.rangeCurrent > range.rangeBegin && range.rangeCurrent < range.rangeEnd) {
        const double elapsed = range.rangeCurrent - range.rangeBegin;
        const double quotient = elapsed / range.rangeStep;
        if (!isWholeInt32(quotient)) return MStatus::kSuccess;
        MFnFluid fluid(fluidNode);
        selectAndExtend(name, x, y, z);
        const Resolution resolution = readResolution(fluid);
        range.rangeBegin = range.rangeCurrent;  // the next growth is measured from here
        showResolution(resolution);
        range.extendIdle = false;
    }
    if (range.rangeCurrent >= range.rangeEnd && !range.extendIdle) {
        char text[kTextSize];
        std::snprintf(text, sizeof text,
                      "Realtime Extend Done. Time Range : %u - %u by %u. Extend Axis : x %u y %u "
                      "z %u.",
                      wholeTime(range.rangeBegin), wholeTime(range.rangeEnd),
                      wholeTime(range.rangeStep), asUnsigned(x), asUnsigned(y), asUnsigned(z));
        MGlobal::displayInfo(text);
        range.rangeBegin = 0;
        range.rangeEnd = 0;
        range.rangeStep = 0;
        range.extendFinished = true;
        range.extendIdle = true;
    }
    return MStatus::kSuccess;
}
