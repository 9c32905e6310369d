// A grey-scale picture of one quantity of a fluid: a slice across an axis, or the maximum
// along it.
#ifndef HOSTSIM_FLUID_PICTURE_H
#define HOSTSIM_FLUID_PICTURE_H

#include <string>

#include "scene/scene.h"

namespace hostsim {

struct FluidPicture {
    float Voxel::*quantity = &Voxel::density;
    int axis = 2;            // 0 x, 1 y, 2 z: the picture lies across it
    int slice = -1;          // a layer along the axis, or -1 for the maximum over all layers
    unsigned int scale = 0;  // pixels per voxel; 0: enough for 256 pixels across
};

// Brightest where the value is largest; values at or below 0 are black. False with the reason.
bool writeFluidPicture(const FluidData& fluid, const FluidPicture& picture, const std::string& path,
                       std::string& error);

}  // namespace hostsim

#endif
