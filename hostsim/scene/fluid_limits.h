// How large a fluid the host holds: one setting of the session, applied wherever a fluid is
// created, grown or read from a scene file.
#ifndef HOSTSIM_SCENE_FLUID_LIMITS_H
#define HOSTSIM_SCENE_FLUID_LIMITS_H

namespace hostsim {

struct FluidLimits {
    unsigned int perAxis = 1024;             // voxels along any one axis
    unsigned long long voxels = 1ull << 26;  // voxels in all

    // Whether a fluid of this resolution fits (each axis at least 1).
    bool admits(unsigned long long x, unsigned long long y, unsigned long long z) const {
        return x >= 1 && y >= 1 && z >= 1 && x <= perAxis && y <= perAxis && z <= perAxis &&
               x * y * z <= voxels;
    }
};

}  // namespace hostsim

#endif
