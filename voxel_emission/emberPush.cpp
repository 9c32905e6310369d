/*
 * Reads the command's flags into the object's members, then starts the emission, which works from
 * those members. Node names are resolved and type-checked before the amounts are read, so the
 * order of the reads decides which settings hold values after an early return.
 */
#include "emberPush.h"

#include "emberPush.flags.h"
#include "find_node.h"

emberPush::~emberPush() = default;

MStatus emberPush::doIt(const MArgList& args) {
    const MStatus status = readFlags(args);
    emitParticles();  // runs whatever readFlags returned
    return status;
}

MStatus emberPush::readFlags(const MArgList& args) {
    namespace flag = flags::emberPush;
    // The axis offsets and the decay are read only when this call returns true; otherwise they
    // stay at 0.
    if (frame::readFlag(args, flag::voxelOffset, voxelOffset)) {
        int ignored = 0;  // -voxelOffsetn* are accepted and have no effect
        frame::readFlag(args, flag::voxelOffsetx, voxelOffsetx);
        frame::readFlag(args, flag::voxelOffsety, voxelOffsety);
        frame::readFlag(args, flag::voxelOffsetz, voxelOffsetz);
        frame::readFlag(args, flag::voxelOffsetnx, ignored);
        frame::readFlag(args, flag::voxelOffsetny, ignored);
        frame::readFlag(args, flag::voxelOffsetnz, ignored);
        // Scales the falloff in emitVoxelOffset: with offsets 4, 0, 0 and decay 0.5, the voxel two
        // steps along gets 1 - (2/4) * 0.5 = 0.75 of the amounts.
        frame::readFlag(args, flag::voxelOffsetdecay, voxelOffsetdecay);
    }

    if (frame::readFlag(args, flag::fluidname, fluidname)) {
        frame::findNodeByName(fluidname, fluidNode);
        const MStatus found = frame::checkFoundNode(fluidNode, MFn::kFluid,
                                                    "There is no fluid node with the given name.",
                                                    "The named node is not a fluid.");
        // Leaves the particle name and everything after it unread, so the amounts are still 0 and
        // both switches off.
        if (!found) return found;
    }
    if (frame::readFlag(args, flag::particlename, particlename)) {
        frame::findNodeByName(particlename, particleNode);
        const MStatus found = frame::checkFoundNode(
            particleNode, MFn::kParticle, "There is no particle node with the given name.",
            "The named node is not a particle.");
        if (!found) return found;
    }

    // These results are not checked, since each setting already has a usable default, such as 1
    // for keepTime.
    frame::readFlag(args, flag::emitDensity, emitDensity);
    frame::readFlag(args, flag::emitHeat, emitHeat);
    frame::readFlag(args, flag::emitFuel, emitFuel);
    frame::readFlag(args, flag::keepTime, keepTime);
    frame::readFlag(args, flag::densityOffset, densityOffset);
    frame::readFlag(args, flag::heatOffset, heatOffset);
    frame::readFlag(args, flag::fuelOffset, fuelOffset);
    frame::readFlag(args, flag::densityRand, densityRand);
    frame::readFlag(args, flag::heatRand, heatRand);
    frame::readFlag(args, flag::fuelRand, fuelRand);
    frame::readFlag(args, flag::offsetOn, offsetOn);
    frame::readFlag(args, flag::randOn, randOn);
    return MStatus::kSuccess;
}
