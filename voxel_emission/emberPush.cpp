/*
 * Reads the command's flags into members and then runs the emission pass on them. The pass takes
 * no arguments: settings and nodes reach it through the members, so reading has to come first. A
 * failed look-up ends the reading early, yet the pass still runs and the failure is what the
 * command returns.
 */
#include "emberPush.h"

#include "find_node.h"
#include "flag_reading.h"

emberPush::~emberPush() = default;

MStatus emberPush::doIt(const MArgList& args) {
    const MStatus status = readFlags(args);
    emitParticles();  // runs whatever readFlags returned
    return status;
}

MStatus emberPush::readFlags(const MArgList& args) {
    // The offsets and the decay are looked at only when this flag is read; otherwise they keep
    // their defaults of 0.
    if (frame::readFlag(args, "vo", "voxelOffset", voxelOffset)) {
        int ignored = 0;  // -voxelOffsetn* are accepted and have no effect
        frame::readFlag(args, "vox", "voxelOffsetx", voxelOffsetx);
        frame::readFlag(args, "voy", "voxelOffsety", voxelOffsety);
        frame::readFlag(args, "voz", "voxelOffsetz", voxelOffsetz);
        frame::readFlag(args, "vonx", "voxelOffsetnx", ignored);
        frame::readFlag(args, "vony", "voxelOffsetny", ignored);
        frame::readFlag(args, "vonz", "voxelOffsetnz", ignored);
        frame::readFlag(args, "vod", "voxelOffsetdecay", voxelOffsetdecay);
    }

    if (frame::readFlag(args, "fn", "fluidname", fluidname)) {
        // The node is stored before its type is checked, so after a wrong-type error the member
        // may already be set when the pass runs.
        frame::findNodeByName(fluidname, fluidNode);
        const MStatus found = frame::checkFoundNode(fluidNode, MFn::kFluid,
                                                    "There is no fluid node with the given name.",
                                                    "The named node is not a fluid.");
        // Returning here leaves the particle node and all amounts below at their defaults.
        if (!found) return found;
    }
    if (frame::readFlag(args, "pn", "particlename", particlename)) {
        frame::findNodeByName(particlename, particleNode);
        const MStatus found = frame::checkFoundNode(
            particleNode, MFn::kParticle, "There is no particle node with the given name.",
            "The named node is not a particle.");
        if (!found) return found;
    }

    // The results are ignored because these flags are optional: a setting that is not given keeps
    // the default from the header.
    frame::readFlag(args, "ed", "emitDensity", emitDensity);
    frame::readFlag(args, "eh", "emitHeat", emitHeat);
    frame::readFlag(args, "ef", "emitFuel", emitFuel);
    frame::readFlag(args, "kt", "keepTime", keepTime);
    frame::readFlag(args, "deno", "densityOffset", densityOffset);
    frame::readFlag(args, "ho", "heatOffset", heatOffset);
    frame::readFlag(args, "fo", "fuelOffset", fuelOffset);
    frame::readFlag(args, "dr", "densityRand", densityRand);
    frame::readFlag(args, "hr", "heatRand", heatRand);
    frame::readFlag(args, "fr", "fuelRand", fuelRand);
    frame::readFlag(args, "oo", "offsetOn", offsetOn);
    frame::readFlag(args, "ro", "randOn", randOn);
    return MStatus::kSuccess;
}
