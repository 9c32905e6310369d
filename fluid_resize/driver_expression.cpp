// The driver expression: an expression node whose body calls breltFluid with the frame's
// time, so that the host runs the real-time step on every frame.
#include "bFluid.h"
#include "resize_state.h"

MStatus bFluid::createDriverExpression(MString fluidName, int x, int y, int z) {
    const MString command =
        "expression -s (\"float $timer; \\n\" + \"$timer = `currentTime -q`; \\n\" + "
        "\"breltFluid -n " +
        fluidName + " -st 0 -sc $timer -r 1 -x " + static_cast<double>(x) + " -y " +
        static_cast<double>(y) + " -z " + static_cast<double>(z) +
        "\") -o \"\" -n \"bFluidRTnode\" -ae 1 -uc all;";
    if (MGlobal::executeCommand(command, false, false)) {
        MGlobal::displayInfo("Created.");
    } else {
        MGlobal::displayError("Can not create expression node.");
    }
    // so that a missing range is reported again for the new driver
    resizeState.extendFinished = false;
    return MStatus::kSuccess;
}
