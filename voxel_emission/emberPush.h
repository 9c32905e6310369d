#ifndef BRELT_VOXEL_EMISSION_EMBERPUSH_H
#define BRELT_VOXEL_EMISSION_EMBERPUSH_H

#include "host_api.h"

// emberPush: emits density, heat and fuel into a fluid at the voxels that hold a particle
// system's particles, optionally with a random term, a falloff by the particle's distance
// from its voxel's centre, and a spread over neighbouring voxels (the voxel offset).
class emberPush : public MPxCommand {
  public:
    ~emberPush() override;
    MStatus doIt(const MArgList& args) override;

  private:
    MStatus readFlags(const MArgList& args);
    void emitParticles();
    MStatus emitVoxelOffset(int i, int j, int k);

    struct Amounts {
        double density = 0.0, heat = 0.0, fuel = 0.0;
    };

    // Every setting starts defined: amounts, offsets, ranges and the decay at 0, switches
    // off, and keepTime at 1 so that a call giving only names and amounts emits them.
    MString fluidname;
    MString particlename;
    MObject fluidNode;
    MObject particleNode;
    bool offsetOn = false;
    bool randOn = false;
    bool voxelOffset = false;
    double emitDensity = 0.0;
    double emitHeat = 0.0;
    double emitFuel = 0.0;
    double densityOffset = 0.0;
    double heatOffset = 0.0;
    double fuelOffset = 0.0;
    double densityRand = 0.0;
    double heatRand = 0.0;
    double fuelRand = 0.0;
    double voxelOffsetdecay = 0.0;
    Amounts emittedAmounts;  // what the current particle's voxel just received
    int keepTime = 1;
    int voxelOffsetx = 0;
    int voxelOffsety = 0;
    int voxelOffsetz = 0;
};

#endif
